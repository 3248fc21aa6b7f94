// tev as a test host:
//   tev_testhost [--heap=N] [--narrow-vectors] [--parallel=W,S,N] [arguments of tev]
//
// Runs the program with the heap capacity N (to reach the shortage paths),
// searching with the narrower vectors when told (the path of processors
// without the wider ones), with the parallel run's workers and stretches
// set when told, and, when it ends, writes to standard error, after the
// lines the program itself wrote there, a line "--- screen ---", the 25
// rows of its in-memory screen as UTF-8, trailing blanks cut, a line
// "spill files N" (the spill files its streams created) and a line
// "cursor C,R".
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/cp866.h"
#include "base/heap.h"
#include "console/screen.h"
#include "ui/messages.h"
#include "app/run_main.h"
#include "stream/text_stream.h"

namespace {

void DumpScreen() {
  tev::Screen& screen = tev::TheScreen();
  std::string dump = "--- screen ---\n";
  for (int row = 1; row <= tev::kScreenRows; ++row) {
    // As a UTF-8 terminal shows the row.
    std::string text = screen.RowGlyphs(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    dump += text + "\n";
  }
  dump += "spill files " + std::to_string(tev::TextStream::SpillFilesCreated()) + "\n";
  dump += "cursor " + std::to_string(screen.CursorColumn()) + "," +
          std::to_string(screen.CursorRow()) + "\n";
  (void)!write(2, dump.data(), dump.size());
}

}  // namespace

int main(int argc, char** argv) {
  tev::EngineOptions engine;
  constexpr std::string_view kHeap = "--heap=";
  if (argc > 1 && std::string_view(argv[1]).substr(0, kHeap.size()) == kHeap) {
    tev::heap::SetCapacity(std::strtoul(argv[1] + kHeap.size(), nullptr, 10));
    argv[1] = argv[0];
    --argc;
    ++argv;
  }
  if (argc > 1 && std::string_view(argv[1]) == "--narrow-vectors") {
    engine.wideVectors = false;
    argv[1] = argv[0];
    --argc;
    ++argv;
  }
  constexpr std::string_view kParallel = "--parallel=";
  if (argc > 1 && std::string_view(argv[1]).substr(0, kParallel.size()) == kParallel) {
    // --parallel=W,S,N: W workers, stretches of S characters, windows of N.
    tev::ParallelOptions& options = engine.parallel;
    char* rest = argv[1] + kParallel.size();
    options.workers = static_cast<int>(std::strtol(rest, &rest, 10));
    if (*rest == ',') options.stretch = static_cast<std::uint32_t>(std::strtoul(rest + 1, &rest, 10));
    if (*rest == ',') options.window = static_cast<std::uint32_t>(std::strtoul(rest + 1, &rest, 10));
    argv[1] = argv[0];
    --argc;
    ++argv;
  }
  const int code = tev::RunMain(argc, argv, engine);
  DumpScreen();
  tev::EndProgram(code);
}
