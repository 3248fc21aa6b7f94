// One replacement run with the encoding of its lists and input given, for
// the encoding benchmark (bench/encodings.py):
//
//     tev_encoding_run [--utf8] INPUT OUTPUT LIST...
//
// The lists are loaded and the run made as the program makes them, with
// the default settings and no screen: message lines go to standard output,
// questions are answered "change".  Exit code 0, or the code of the
// run's failure (its message on standard error).
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/text_encoding.h"
#include "engine/interaction.h"
#include "engine/replacement_run.h"
#include "rules/list_parser.h"
#include "rules/replacement_rule.h"
#include "stream/text_stream.h"

namespace {

class Quiet : public tev::ProgressSink, public tev::Confirmer {
 public:
  void ShowLine(std::int64_t) override {}
  bool EscPressed() override { return false; }
  void MessageLine(std::string_view text, tev::TextEncoding) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputs("\r\n", stdout);
  }
  tev::ConfirmAnswer Ask(std::string_view, const tev::MatchContext&, bool) override {
    return tev::kAnswerChange;
  }
  void LogChange(std::string_view, const tev::MatchContext&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  tev::TextEncoding encoding = tev::TextEncoding::kCp866;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--utf8") == 0) {
    encoding = tev::TextEncoding::kUtf8;
    first = 2;
  }
  if (argc - first < 3) {
    std::fprintf(stderr, "usage: tev_encoding_run [--utf8] INPUT OUTPUT LIST...\n");
    return 2;
  }
  static tev::TextStream stream;  // large: not on the stack
  tev::RuleSet rules;
  Quiet quiet;
  try {
    tev::ListOptions options;
    options.encoding = encoding;
    std::vector<tev::FileId> lists;
    for (int k = first + 2; k < argc; ++k) {
      lists.push_back(tev::LoadReplacementList(argv[k], options, stream, rules));
    }
    tev::RunReplacement(tev::RunParts{stream, rules, quiet, quiet, tev::EngineOptions{}, encoding},
                        argv[first], argv[first + 1], lists);
  } catch (const tev::Failure& failure) {
    std::fprintf(stderr, "the run failed: %.*s %.*s\n", static_cast<int>(failure.message.size()),
                 failure.message.data(), static_cast<int>(failure.detail.size()),
                 failure.detail.data());
    return failure.code;
  }
  return 0;
}
