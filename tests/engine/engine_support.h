// Running a whole replacement run in a fresh directory: the input file, one
// replacement list and the program (the test host, without a terminal), or
// the run in this process for an encoding the program is not told of.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "base/text_encoding.h"
#include "engine/interaction.h"
#include "engine/replacement_run.h"
#include "rules/list_parser.h"
#include "rules/replacement_rule.h"
#include "stream/text_stream.h"
#include "support/process.h"

namespace tev::test {

// Rule lines (UTF-8, converted to CP866) joined with CR LF, each line ended.
inline std::string ListOf(const std::vector<std::string>& lines) {
  std::string list;
  for (const std::string& line : lines) list += Cp(line) + "\r\n";
  return list;
}

class EngineRun {
 public:
  // Writes in.txt and rules.tev, runs "options... in.txt out.txt rules.tev".
  RunResult Start(const std::string& list, const std::string& input,
                  const std::vector<std::string>& options = {}) {
    WriteFile(dir / "in.txt", input);
    WriteFile(dir / "rules.tev", list);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"in.txt", "out.txt", "rules.tev"});
    return Run(TestHostPath(), args, dir.path());
  }
  std::string Output() const { return ReadFile(dir / "out.txt"); }
  // True when the run left anything beside its input, list and output.
  bool TemporaryFilesLeft() const {
    for (const std::string& name : NamesIn(dir.path())) {
      if (name != "in.txt" && name != "rules.tev" && name != "out.txt") return true;
    }
    return false;
  }

  TempDir dir;
};

// A list field: letters and digits as they are, every other byte in its
// hexadecimal form behind the code prefix ' (so no byte of the text can be
// taken for a delimiter or a prefix).
inline std::string ListField(const std::string& text) {
  std::string field;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      field += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "'%02X", c);
      field += hex;
    }
  }
  return field;
}

// What a run in this process leaves: its exit code (0, or its Failure's),
// the output file as the program would leave it (on a failure the pending
// blocks are written, the tail is not), the message lines ended by CR LF
// as option N writes them, and the contexts of the questions asked (each
// answered "change").
struct InProcessOutcome {
  int exitCode = 0;
  std::string output;
  std::string messages;
  std::vector<MatchContext> questions;
};

// Where a run in this process reads its input and writes its output: the
// files in.txt and out.txt, or pipes (the input written into its pipe in
// pieces of at most inputPiece bytes by a thread of its own, the output
// drained by another).  With pauseEvery, the writer pauses for a
// millisecond after that many pieces, so that the run finds its input
// slow to come; with inputAhead (for inputs of up to 1 MiB) the whole
// input and its end are in the pipe before the run starts.
struct RunPlumbing {
  bool inputFromPipe = false;
  bool outputToPipe = false;
  std::size_t inputPiece = 4096;
  std::size_t pauseEvery = 0;
  bool inputAhead = false;
};

// One list and the input, both in encoding, in a fresh directory.
inline InProcessOutcome RunInProcess(const std::string& list, const std::string& input,
                                     TextEncoding encoding, RunPlumbing plumbing = {},
                                     EngineOptions engine = {}) {
  class Sink : public ProgressSink {
   public:
    explicit Sink(InProcessOutcome& outcome) : outcome_(outcome) {}
    void ShowLine(std::int64_t) override {}
    bool EscPressed() override { return false; }
    void MessageLine(std::string_view text, TextEncoding) override {
      outcome_.messages.append(text).append("\r\n");
    }

   private:
    InProcessOutcome& outcome_;
  };
  class Answers : public Confirmer {
   public:
    explicit Answers(InProcessOutcome& outcome) : outcome_(outcome) {}
    ConfirmAnswer Ask(std::string_view, const MatchContext& context, bool) override {
      outcome_.questions.push_back(context);
      return kAnswerChange;
    }
    void LogChange(std::string_view, const MatchContext&) override {}

   private:
    InProcessOutcome& outcome_;
  };
  TempDir dir;
  WriteFile(dir / "in.txt", input);
  WriteFile(dir / "rules.tev", list);
  char previous[4096];
  EXPECT_EQ(getcwd(previous, sizeof previous), previous);
  EXPECT_EQ(chdir(dir.path().c_str()), 0);  // the scratch files are made here
  InProcessOutcome outcome;
  int inputPipe[2] = {-1, -1};
  int outputPipe[2] = {-1, -1};
  std::thread writer;
  std::thread reader;
  std::string inputName = "in.txt";
  std::string outputName = "out.txt";
  if (plumbing.inputFromPipe) {
    EXPECT_EQ(pipe(inputPipe), 0);
    if (plumbing.inputAhead) {
      EXPECT_GE(fcntl(inputPipe[1], F_SETPIPE_SZ, static_cast<int>(input.size())),
                static_cast<int>(input.size()));
    }
    inputName = "/proc/self/fd/" + std::to_string(inputPipe[0]);
    writer = std::thread([&] {
      std::size_t pieces = 0;
      for (std::size_t at = 0; at < input.size(); at += plumbing.inputPiece) {
        if (plumbing.pauseEvery > 0 && ++pieces % plumbing.pauseEvery == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const std::size_t piece = std::min(plumbing.inputPiece, input.size() - at);
        if (write(inputPipe[1], input.data() + at, piece) != static_cast<ssize_t>(piece)) break;
      }
      close(inputPipe[1]);
    });
    if (plumbing.inputAhead) writer.join();
  }
  if (plumbing.outputToPipe) {
    EXPECT_EQ(pipe(outputPipe), 0);
    outputName = "/proc/self/fd/" + std::to_string(outputPipe[1]);
    reader = std::thread([&] {
      char buffer[65536];
      for (ssize_t n; (n = read(outputPipe[0], buffer, sizeof buffer)) > 0;) {
        outcome.output.append(buffer, static_cast<std::size_t>(n));
      }
      close(outputPipe[0]);
    });
  }
  {
    auto stream = std::make_unique<TextStream>();
    RuleSet rules;
    Sink sink(outcome);
    Answers answers(outcome);
    try {
      ListOptions options;
      options.encoding = encoding;
      LoadReplacementList("rules.tev", options, *stream, rules);
      RunReplacement(RunParts{*stream, rules, answers, sink, engine, encoding},
                     inputName, outputName);
    } catch (const Failure& failure) {
      outcome.exitCode = failure.code;
      stream->WritePending();
    }
  }
  if (plumbing.inputFromPipe) {
    close(inputPipe[0]);  // a writer still writing gets an error and stops
    if (writer.joinable()) writer.join();
  }
  if (plumbing.outputToPipe) {
    close(outputPipe[1]);
    reader.join();
  } else {
    outcome.output = ReadFile(dir / "out.txt");
  }
  const std::vector<std::string> files =
      plumbing.outputToPipe ? std::vector<std::string>{"in.txt", "rules.tev"}
                            : std::vector<std::string>{"in.txt", "out.txt", "rules.tev"};
  EXPECT_EQ(NamesIn(dir.path()), files);
  EXPECT_EQ(chdir(previous), 0);
  return outcome;
}

}  // namespace tev::test
