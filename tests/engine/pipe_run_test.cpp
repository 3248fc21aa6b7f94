// Runs whose input comes through a pipe, or whose output goes into one,
// leave exactly what the run between files leaves: the same output bytes,
// exit code, message lines and confirmation contexts.  The rule sets are
// generated with every kind of rule (conditions, resume offsets both ways,
// questions, messages) in both run encodings, on inputs long enough to
// fill the output store several times, fed in pieces of many sizes.  Lists
// that do not ask go through the parallel run on pipes too: small
// stretches, inputs fed fast and slow, compared with the ordinary run.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "engine/parallel_run.h"
#include "engine_support.h"

namespace tev::test {
namespace {

// A small alphabet with line feeds and a UTF-8 letter, so that matches
// overlap, cross lines and cut letters.
const std::string kAlphabet = std::string("aab\nc ") + "\xd0\xb6";

std::string RandomText(std::mt19937& random, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += kAlphabet[random() % kAlphabet.size()];
  return text;
}

// Replacements of characters no search text holds: every replacement then
// leaves fewer characters of the alphabet, so moves back cannot loop.
std::string ForeignText(std::mt19937& random, std::size_t length) {
  const char* const kForeign[] = {"A", "B", "C", "\xe2\x80\x94"};
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += kForeign[random() % 4];
  return text;
}

// A rule line with a search text not among searches, and maybe a resume
// offset, a condition, a question and a message.  Without asks: no
// question, and a replacement of foreign characters.
std::string RandomRule(std::mt19937& random, int index, std::vector<std::string>& searches,
                       bool asks = true) {
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  std::string search;
  do {
    search = RandomText(random, 1 + random() % 5);
  } while (std::find(searches.begin(), searches.end(), search) != searches.end());
  searches.push_back(search);
  const std::string replacement =
      asks ? RandomText(random, random() % 5) : ForeignText(random, random() % 5);
  std::string line = "//'" + ListField(search) + "/" + ListField(replacement) + "/";
  if (chance(20)) line += std::to_string(static_cast<int>(random() % 5) - 2);
  if (chance(20)) line += std::string("{|x") + "=#<>"[random() % 4] + std::to_string(random() % 8) + "}";
  if (asks && chance(15)) line += "{?Y q" + std::to_string(index) + "}";
  if (chance(15)) line += "{!m" + std::to_string(index) + "}";
  return line + "\r\n";
}

// Runs compared so far that failed ([0]) and completed ([1]).
int completed[2] = {0, 0};

void ExpectSameOutcome(const InProcessOutcome& files, const InProcessOutcome& piped) {
  ASSERT_EQ(piped.exitCode, files.exitCode);
  ++completed[files.exitCode == 0];
  EXPECT_EQ(piped.messages, files.messages);
  ASSERT_EQ(piped.questions.size(), files.questions.size());
  for (std::size_t q = 0; q < files.questions.size(); ++q) {
    EXPECT_EQ(piped.questions[q].text, files.questions[q].text) << "question " << q;
    EXPECT_EQ(piped.questions[q].taken, files.questions[q].taken) << "question " << q;
  }
  // A failed run leaves the file as block writes would; a pipe has only
  // what was final.  A completed run is the same, byte for byte.
  if (files.exitCode == 0) {
    ASSERT_EQ(piped.output.size(), files.output.size());
    EXPECT_TRUE(piped.output == files.output) << "the piped output differs";
  } else {
    EXPECT_LE(piped.output.size(), files.output.size() + TextStream::kBlock);
  }
}

TEST(PipeRun, GeneratedListsLeaveWhatTheRunBetweenFilesLeaves) {
  std::signal(SIGPIPE, SIG_IGN);  // a writer whose reader has gone is told so
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::string list;
    std::vector<std::string> searches;
    for (int r = 0, count = 1 + static_cast<int>(random() % 8); r < count; ++r) {
      list += RandomRule(random, r, searches);
    }
    // Every third input fills the 256 KiB output store more than twice.
    const std::size_t length = seed % 3 == 0 ? 700000 + random() % 5000 : 1 + random() % 3000;
    const std::string input = RandomText(random, length);
    const TextEncoding encoding = seed % 2 == 0 ? TextEncoding::kUtf8 : TextEncoding::kCp866;
    const std::size_t piece = std::size_t{1} << (random() % 17);
    const InProcessOutcome files = RunInProcess(list, input, encoding);
    for (RunPlumbing plumbing : {RunPlumbing{true, false, piece}, RunPlumbing{false, true, piece},
                                 RunPlumbing{true, true, piece}}) {
      SCOPED_TRACE(std::string(plumbing.inputFromPipe ? "input piped " : "") +
                   (plumbing.outputToPipe ? "output piped" : "") + ", pieces of " +
                   std::to_string(piece));
      ExpectSameOutcome(files, RunInProcess(list, input, encoding, plumbing));
    }
  }
  // A resume offset past the end fails the run the same way.
  const std::string failing = "/a/A/{!m}\r\n/b/B/9\r\n";
  const std::string input = std::string(300000, 'a') + "b";
  const InProcessOutcome files = RunInProcess(failing, input, TextEncoding::kCp866);
  EXPECT_EQ(files.exitCode, 1);
  ExpectSameOutcome(files, RunInProcess(failing, input, TextEncoding::kCp866, {true, true}));
  EXPECT_GT(completed[1], 30);
  EXPECT_EQ(completed[0], 1);
}

// Plain lists (the parallel run's own) on long inputs: through pipes, with
// stretches small enough for many of them, the input in pieces from one
// byte to whole stretches, some fed with pauses (the run then goes on in
// order until enough has come, and back to the parallel run).  Each run
// leaves what the ordinary run between files leaves, and the pipes' runs
// do take stretches in parallel.
TEST(PipeRun, PlainListsGoParallelThroughPipes) {
  std::signal(SIGPIPE, SIG_IGN);
  struct Case {
    ParallelOptions parallel;
    std::size_t piece;
    std::size_t pauseEvery;
  };
  const Case cases[] = {
      {{3, 64, 4}, 1, 0},          {{2, 257, 16}, 4093, 0},  {{4, 4096, 64}, 65536, 0},
      {{3, 1000, 32}, 777, 40},    {{2, 30000, 256}, 4096, 8}, {{4, 512, 8}, 100000, 1},
      {{3, 2048, 128}, 12345, 3},  {{0, 32768, 256}, 65536, 0},
  };
  int seed = 0;
  for (const Case& c : cases) {
    ++seed;
    SCOPED_TRACE("case " + std::to_string(seed));
    std::mt19937 random(static_cast<unsigned>(seed));
    std::string list;
    std::vector<std::string> searches;
    for (int r = 0, count = 1 + static_cast<int>(random() % 12); r < count; ++r) {
      std::string search;
      do {
        search = RandomText(random, 1 + random() % 5);
      } while (std::find(searches.begin(), searches.end(), search) != searches.end());
      searches.push_back(search);
      list += "//'" + ListField(search) + "/" + ListField(RandomText(random, random() % 6)) + "/\r\n";
    }
    const std::string input = RandomText(random, 300000 + random() % 600000);
    const TextEncoding encoding = seed % 2 == 0 ? TextEncoding::kUtf8 : TextEncoding::kCp866;
    EngineOptions ordinary;
    ordinary.parallel.workers = -1;
    const InProcessOutcome files = RunInProcess(list, input, encoding, {}, ordinary);
    ASSERT_EQ(files.exitCode, 0);
    EngineOptions parallel;
    parallel.parallel = c.parallel;
    for (RunPlumbing plumbing : {RunPlumbing{true, false, c.piece, c.pauseEvery},
                                 RunPlumbing{false, true, c.piece, c.pauseEvery},
                                 RunPlumbing{true, true, c.piece, c.pauseEvery},
                                 RunPlumbing{true, true, c.piece, 0, true}}) {
      SCOPED_TRACE(std::string(plumbing.inputFromPipe ? "input piped " : "") +
                   (plumbing.outputToPipe ? "output piped" : "") +
                   (plumbing.inputAhead ? ", all there" : ""));
      const std::int64_t joined = StretchesJoined();
      ExpectSameOutcome(files, RunInProcess(list, input, encoding, plumbing, parallel));
      // Input that has come, or a regular one, goes in parallel; an input
      // that comes slowly may go in order all along.
      if (c.parallel.workers > 0 && (plumbing.inputAhead || !plumbing.inputFromPipe)) {
        EXPECT_GT(StretchesJoined(), joined);
      }
    }
  }
}

// Lists with column conditions, resume offsets both ways and message lines
// (no question) go through the parallel run: with stretches and windows
// small enough for many meetings and rescans, between files and through
// pipes, in both encodings.  Each run leaves what the ordinary run leaves:
// output, exit code, and the message lines with their line numbers, in
// order.  Some inputs have long lines (the column before a scan's first
// line feed is not known, and long-line recounts hand back), some lists
// move far back (beyond what a scan holds) or past the input's end.
TEST(PipeRun, ListsWithConditionsMovesAndMessagesGoParallel) {
  std::signal(SIGPIPE, SIG_IGN);
  const ParallelOptions options[] = {{3, 64, 4}, {2, 257, 16}, {4, 1000, 32}, {3, 4096, 256}};
  const std::string longLines = "aab c abc " "\xd0\xb6";  // a line feed comes from the rules only
  std::int64_t taken = 0;  // runs that took stretches in parallel
  for (unsigned seed = 1; seed <= 32; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed + 1000);
    std::string list;
    std::vector<std::string> searches;
    for (int r = 0, count = 1 + static_cast<int>(random() % 10); r < count; ++r) {
      list += RandomRule(random, r, searches, false);
    }
    if (seed % 8 == 3) list += "/cc//-40\r\n";   // back beyond the replacement
    if (seed % 8 == 5) list += "/bc/'0A/{|x>3}\r\n";  // line feeds where columns allow
    std::string input;
    if (seed % 4 == 1) {
      while (input.size() < 200000) input += longLines[random() % longLines.size()];
    } else {
      input = RandomText(random, 100000 + random() % 200000);
    }
    if (seed % 8 == 7) list += "/\xd0\xb6\xd0\xb6//9\r\n";  // may move past the end
    const TextEncoding encoding = seed % 2 == 0 ? TextEncoding::kUtf8 : TextEncoding::kCp866;
    EngineOptions ordinary;
    ordinary.parallel.workers = -1;
    const InProcessOutcome files = RunInProcess(list, input, encoding, {}, ordinary);
    EngineOptions parallel;
    parallel.parallel = options[seed % 4];
    const RunPlumbing plumbings[] = {{}, {true, true, 4096}, {false, true, 65536}};
    const std::int64_t joined = StretchesJoined();
    for (const RunPlumbing& plumbing : plumbings) {
      SCOPED_TRACE(std::string(plumbing.inputFromPipe ? "input piped " : "") +
                   (plumbing.outputToPipe ? "output piped" : ""));
      ExpectSameOutcome(files, RunInProcess(list, input, encoding, plumbing, parallel));
    }
    taken += StretchesJoined() > joined;
  }
  EXPECT_GT(taken, 24);
}

// On a large input of short lines, a list whose rules have conditions,
// moves both ways and messages goes in parallel (the stretches joined
// grow by far more than a few), and its message lines come in order with
// the ordinary run's line numbers.
TEST(PipeRun, RulesOfEveryKindButQuestionsTakeManyStretches) {
  const std::string list = "/ab/xy/{|x>3}{!long}\r\n/cab/C/-1{!back}\r\n"
                           "/b'0A/B'0A/1{|x<9}\r\n/\xd0\xb6/J/+1\r\n";
  std::mt19937 random(7);
  const std::string input = RandomText(random, 2000000);
  for (const TextEncoding encoding : {TextEncoding::kCp866, TextEncoding::kUtf8}) {
    EngineOptions ordinary;
    ordinary.parallel.workers = -1;
    const InProcessOutcome files = RunInProcess(list, input, encoding, {}, ordinary);
    ASSERT_EQ(files.exitCode, 0);
    ASSERT_GT(files.messages.size(), 1000u);
    EngineOptions parallel;
    parallel.parallel = {3, 8192, 256};
    const std::int64_t joined = StretchesJoined();
    const InProcessOutcome run = RunInProcess(list, input, encoding, {}, parallel);
    EXPECT_GT(StretchesJoined() - joined, 200);
    ExpectSameOutcome(files, run);
  }
}

// Scans from a stretch's first character that begin inside a match go
// wrong until they meet the true run; a move back right after the
// meeting, over that wrong output, must not be taken from them (here "rs"
// is replaced where "pqrs" is, and the move back makes "ZD" a match).  The
// pattern's length cuts the stretches at every place in it.
TEST(PipeRun, MovesBackOverAStretchStartAreTheTrueRunsOwn) {
  const std::string list = "/pqrs/W/\r\n/rs/Z/\r\n/cc/D/-3{!d}\r\n/ZD/V/\r\n";
  std::string input;
  while (input.size() < 200000) input += "xpqrscc \n";
  for (const TextEncoding encoding : {TextEncoding::kCp866, TextEncoding::kUtf8}) {
    EngineOptions ordinary;
    ordinary.parallel.workers = -1;
    const InProcessOutcome files = RunInProcess(list, input, encoding, {}, ordinary);
    ASSERT_EQ(files.exitCode, 0);
    for (const ParallelOptions options : {ParallelOptions{2, 64, 4}, ParallelOptions{3, 101, 8}}) {
      EngineOptions parallel;
      parallel.parallel = options;
      const std::int64_t joined = StretchesJoined();
      ExpectSameOutcome(files, RunInProcess(list, input, encoding, {}, parallel));
      EXPECT_GT(StretchesJoined() - joined, 100);
    }
  }
}

// Where the parallel run cannot vouch for a stretch it hands back to the
// ordinary run and takes over again later: a recount of the column on a
// long line (the list reads a line feed ahead and moves back over it), a
// move back beyond the output a scan holds (a move back over a stretch's
// start within it is the scan's own), a move past the input's end (the
// run's fatal error, after the message lines before it).  Each run
// leaves what the ordinary run leaves, and the long inputs still go in
// parallel for the most part.
TEST(PipeRun, WhatTheParallelRunHandsBackEndsAsInTheOrdinaryRun) {
  struct Case {
    const char* name;
    std::string list;
    std::string input;
    bool completes;
  };
  std::mt19937 random(11);
  std::string longLines;
  while (longLines.size() < 400000) {
    longLines += std::string(20000 + random() % 5000, 'a') + "ab\nd b\n" + RandomText(random, 3000);
  }
  const std::string text = RandomText(random, 400000);
  std::string rareQ = text;
  for (std::size_t at = 7000; at < rareQ.size(); at += 9000 + random() % 3000) rareQ[at] = 'q';
  const Case cases[] = {
      {"long lines", "/ab'0Ac/X/{|x>9}\r\n/b/B/{!b}\r\n", longLines, true},
      {"back over the stretch start", "/c//-30{!c}\r\n/ab/X/\r\n", text, true},
      {"back too far", "/q//-5000{!q}\r\n/ab/X/\r\n", rareQ, true},
      {"past the end", "/b/B/{!b}\r\n/zz/Z/5\r\n", text + "zz\n", false},
  };
  for (const Case& c : cases) {
    for (const TextEncoding encoding : {TextEncoding::kCp866, TextEncoding::kUtf8}) {
      SCOPED_TRACE(std::string(c.name) + (encoding == TextEncoding::kUtf8 ? ", UTF-8" : ""));
      EngineOptions ordinary;
      ordinary.parallel.workers = -1;
      const InProcessOutcome files = RunInProcess(c.list, c.input, encoding, {}, ordinary);
      EXPECT_EQ(files.exitCode == 0, c.completes);
      EngineOptions parallel;
      parallel.parallel = {3, 512, 32};
      const std::int64_t joined = StretchesJoined();
      ExpectSameOutcome(files, RunInProcess(c.list, c.input, encoding, {}, parallel));
      EXPECT_GT(StretchesJoined() - joined, 100);
    }
  }
}

}  // namespace
}  // namespace tev::test
