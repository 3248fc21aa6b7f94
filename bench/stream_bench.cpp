// Micro-benchmarks of the look-back stream's per-character operations:
// ReadChar over a whole input, WriteChar into the output buffer, and the
// TakeBack/PushBack cycles of a match attempt that read too far.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "stream/text_stream.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTextSize = 1 << 20;

// CP866 text: lines of about 60 lower-case Cyrillic letters and blanks,
// ended by CR LF, from a fixed-seed generator.
std::string MakeText(std::size_t size) {
  std::string text;
  text.reserve(size);
  std::mt19937 random(866);
  while (text.size() < size) {
    const std::uint32_t x = static_cast<std::uint32_t>(random());
    const std::uint32_t r = x % 40;
    if (text.size() % 62 == 60) {
      text += "\r\n";
    } else if (r < 6) {
      text += ' ';
    } else {
      // а..п are 0xA0..0xAF, р..я are 0xE0..0xEF.
      const std::uint32_t letter = (x >> 8) % 32;
      text += static_cast<char>(letter < 16 ? 0xA0 + letter : 0xE0 + letter - 16);
    }
  }
  text.resize(size);
  return text;
}

// A private directory with the benchmark inputs, removed at exit.
class Scratch {
 public:
  Scratch()
      : dir_(fs::temp_directory_path() /
             ("tev-stream-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
    Write("text.txt", MakeText(kTextSize));
    Write("one.txt", "x");
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

 private:
  void Write(const char* name, const std::string& data) {
    std::ofstream(dir_ / name, std::ios::binary) << data;
  }
  fs::path dir_;
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

// Opens the stream on an input of the scratch directory; false (and the
// benchmark marked as skipped) when the stream cannot open it.
bool OpenOn(benchmark::State& state, tev::TextStream& stream, const char* input) {
  Scratch& s = TheScratch();
  if (stream.Open(s.Path(input), s.Path("out.txt"), s.Path("t.tmp"))) return true;
  state.SkipWithError("the stream does not open its input");
  return false;
}

// Every character of a 1 MB input through ReadChar (which also puts it into
// the output).
void BM_ReadChar(benchmark::State& state) {
  for (auto _ : state) {
    tev::TextStream stream;
    if (!OpenOn(state, stream, "text.txt")) return;
    while (!stream.AtEnd()) benchmark::DoNotOptimize(stream.ReadChar());
    stream.Close();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTextSize));
}
BENCHMARK(BM_ReadChar)->Unit(benchmark::kMillisecond);

// 1 MB of replacement text written with WriteChar.
void BM_WriteChar(benchmark::State& state) {
  for (auto _ : state) {
    tev::TextStream stream;
    if (!OpenOn(state, stream, "one.txt")) return;
    for (std::size_t i = 0; i < kTextSize; ++i) {
      stream.WriteChar(static_cast<std::uint8_t>(0xA0 + (i & 15)));
    }
    stream.Close();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTextSize));
}
BENCHMARK(BM_WriteChar)->Unit(benchmark::kMillisecond);

// The cycle of a failed walk: read `depth` characters, give all but the
// first back (TakeBack, then PushBack in reverse order) and go on at the
// second, so that each input character is read `depth` times.  Depth 2 is
// the common case of one character read beyond a match.
void BM_TakeBackPushBack(benchmark::State& state) {
  const auto depth = static_cast<int>(state.range(0));
  std::int64_t characters = 0;
  for (auto _ : state) {
    tev::TextStream stream;
    if (!OpenOn(state, stream, "text.txt")) return;
    while (!stream.AtEnd()) {
      int taken = 0;
      while (taken < depth && !stream.AtEnd()) {
        benchmark::DoNotOptimize(stream.ReadChar());
        ++taken;
      }
      for (int i = 1; i < taken; ++i) stream.PushBack(stream.TakeBack());
      ++characters;
      if (characters % 65536 == 0 && depth > 2) break;   // bounded for deep cycles
    }
    stream.Close();
  }
  state.SetItemsProcessed(characters);
}
BENCHMARK(BM_TakeBackPushBack)->Arg(2)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// One long look-back: 40000 characters read, 20000 taken back and pushed
// back (more than one 16384-byte block, so the push-back stack spills into
// its file and output blocks are read back), then read again.
void BM_DeepPushBack(benchmark::State& state) {
  constexpr int kRead = 40000;
  constexpr int kBack = 20000;
  for (auto _ : state) {
    tev::TextStream stream;
    if (!OpenOn(state, stream, "text.txt")) return;
    for (int i = 0; i < kRead && !stream.AtEnd(); ++i) stream.ReadChar();
    for (int i = 0; i < kBack; ++i) stream.PushBack(stream.TakeBack());
    for (int i = 0; i < kBack && !stream.AtEnd(); ++i) stream.ReadChar();
    stream.Close();
  }
  state.SetItemsProcessed(state.iterations() * (kRead + 3 * kBack));
}
BENCHMARK(BM_DeepPushBack)->Unit(benchmark::kMillisecond);

}  // namespace
