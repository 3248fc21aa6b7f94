// The list parser in process: the worked example rule by rule, and a table
// of the line forms, code-prefix sequences, offsets and brace groups.
#include "rules/list_parser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/conversions.h"
#include "base/heap.h"
#include "rules/pattern_trie.h"
#include "rules/replacement_rule.h"
#include "support/failures.h"
#include "support/process.h"

namespace tev {
namespace {

using test::Cp;
using test::TempDir;
using test::WriteFile;

// Lines joined with CR LF, the last one without a line end.
std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

// Each test loads lists in a fresh directory (the stream's temporary files
// go there) into empty rules.
class ListParserTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getcwd(previous_, sizeof previous_), previous_);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous_), 0); }

  void ResetRules() { rules_ = std::make_unique<RuleSet>(); }
  std::uint32_t RuleCount() const { return rules_->Count(); }

  void Load(const std::string& bytes, const std::string& name = "rules.tev") {
    WriteFile(dir_ / name, bytes);
    LoadReplacementList(name, options_, stream_, *rules_);
  }

  // The rule at the end of the search text, nullptr when the path is
  // missing or carries none.
  const ReplacementRule* RuleFor(const std::string& search) {
    PatternTrie& trie = rules_->trie();
    trie.ResetCursor();
    for (char c : search) {
      std::uint16_t index = 0;
      if (!trie.FindChild(static_cast<std::uint8_t>(c), index)) return nullptr;
      trie.StepToChild(index);
    }
    std::uint32_t id = trie.RuleOf(trie.current());
    trie.ResetCursor();
    return id == PatternTrie::kNoRule ? nullptr : &rules_->At(id);
  }

  TempDir dir_;
  char previous_[4096] = {};
  ListOptions options_;
  TextStream stream_;
  std::unique_ptr<RuleSet> rules_ = std::make_unique<RuleSet>();
};

struct Expected {
  Expected(std::string replacementText, std::int32_t resumeOffset = 0, char confirmMode = ' ',
           std::string questionText = "", std::string messageText = "", char conditionOp = ' ',
           std::int16_t conditionValue = 0)
      : replacement(std::move(replacementText)),
        offset(resumeOffset),
        confirm(confirmMode),
        question(std::move(questionText)),
        message(std::move(messageText)),
        op(conditionOp),
        value(conditionValue) {}
  std::string replacement;
  std::int32_t offset;
  char confirm;
  std::string question;
  std::string message;
  char op;
  std::int16_t value;
};

void ExpectRule(const ReplacementRule* rule, const Expected& expected) {
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(FetchHeapString(rule->replacementText), expected.replacement);
  EXPECT_EQ(rule->resumeOffset, expected.offset);
  EXPECT_EQ(rule->confirmMode, expected.confirm);
  EXPECT_EQ(FetchHeapString(rule->questionText), expected.question);
  EXPECT_EQ(FetchHeapString(rule->messageText), expected.message);
  EXPECT_EQ(rule->conditionOp, expected.op);
  if (expected.op != ' ') {
    EXPECT_EQ(rule->conditionValue, expected.value);
  }
}

TEST_F(ListParserTest, WorkedExample) {
  Load(Cp(CrLfLines({
           "/кот/кошка/",
           "///  Примечание: эта строка пропускается",
           "/'0D'0A'0D'0A/'0D'0A/-2",
           "/--/-/[0",
           ";,;, ;]1 {?N Вставить пробел?}",
           "//\\абв\\2F/где/{|x>5}{!замена абв}",
           "/ё/е/",
       })),
       "demo.tev");
  EXPECT_EQ(RuleCount(), 6u);
  ExpectRule(RuleFor(Cp("кот")), {Cp("кошка")});
  ExpectRule(RuleFor("\r\n\r\n"), {"\r\n", -2});
  ExpectRule(RuleFor("--"), {"-", -1});
  ExpectRule(RuleFor(","), {", ", 1, 'N', Cp(" Вставить пробел?")});
  ExpectRule(RuleFor(Cp("абв/")), {Cp("где"), 0, ' ', "", Cp("замена абв"), '>', 5});
  ExpectRule(RuleFor(Cp("ё")), {Cp("е")});
  EXPECT_EQ(RuleFor(Cp("ко")), nullptr);
  EXPECT_EQ(RuleFor("/"), nullptr);
  EXPECT_TRUE(rules_->AnyHasCondition());
  EXPECT_TRUE(rules_->AnyMovesBack());
  EXPECT_EQ(rules_->LargestMoveForward(), 1);
  EXPECT_EQ(rules_->LargestMoveBack(), 2);
  EXPECT_EQ(rules_->trie().current(), rules_->trie().root());
}

struct Case {
  const char* what;
  std::string list;
  std::string search;
  Expected expected;
};

TEST_F(ListParserTest, LineFormsSequencesOffsetsAndGroups) {
  const std::string longReplacement(300, 'r');
  const std::string longSearch(1000, 's');
  const std::string manySigns(1000000, '-');
  const std::vector<Case> cases = {
      {"blank delimiter", " a b \r\n", "a", {"b"}},
      {"control bytes before a rule skipped", "\t\x01/a/b/\r\n", "a", {"b"}},
      {"D D CR: CR is the prefix, LF starts the search", "//\r\nab/c/\r\n", "\nab", {"c"}},
      {"prefix chosen by D D c", "//\\\\41/x/\r\n", "A", {"x"}},
      {"prefix equal to delimiter only delimits", "'41'x'\r\n", "41", {"x"}},
      {"hex sequence", "/'41'6a/x/\r\n", "Aj", {"x"}},
      {"prefix, digit, non-digit", "/'4G/x/\r\n", "'4G", {"x"}},
      {"prefix then delimiter is text", "/a'/b/x/\r\n", "a'/b", {"x"}},
      {"sequences in the replacement", "/a/'41'4G'//\r\n", "a", {"A'4G'/"}},
      {"replacement cut at 255", "/a/" + longReplacement + "/\r\n", "a",
       {longReplacement.substr(0, 255)}},
      {"[ counts the cut replacement", "/a/" + longReplacement + "/[5\r\n", "a",
       {longReplacement.substr(0, 255), 5 - 255}},
      {"long search text kept whole", "/" + longSearch + "/x/\r\n", longSearch, {"x"}},
      {"[5 after three characters", "/a/xyz/[5\r\n", "a", {"xyz", 2}},
      {"[ then CR", "/a/xyz/[\r\n", "a", {"xyz", -3}},
      {"]7", "/a/b/]7\r\n", "a", {"b", 7}},
      {"--5", "/a/b/--5\r\n", "a", {"b", 5}},
      {"+-+3", "/a/b/+-+3\r\n", "a", {"b", -3}},
      {"lone -", "/a/b/-\r\n", "a", {"b", 0}},
      {"offset wraps at 32 bits", "/a/b/4294967297\r\n", "a", {"b", 1}},
      {"a million signs", "/a/b/" + manySigns + "5\r\n", "a", {"b", 5}},
      {"letter after delimiter: no offset", "/a/b/x12{!m}\r\n", "a", {"b", 0, ' ', "", "m"}},
      {"condition wraps to 16 bits", "/a/b/{|x>70000}\r\n", "a", {"b", 0, ' ', "", "", '>', 4464}},
      {"condition = -1", "/a/b/{|X=-1}\r\n", "a", {"b", 0, ' ', "", "", '=', -1}},
      {"second condition holds", "/a/b/{|x<3}{|x#4}\r\n", "a", {"b", 0, ' ', "", "", '#', 4}},
      {"{?}", "/a/b/{?}\r\n", "a", {"b", 0, 'Y'}},
      {"{?n}", "/a/b/{?n}\r\n", "a", {"b", 0, 'N'}},
      {"{?Да?}", Cp("/a/b/{?Да?}\r\n"), "a", {"b", 0, 'Y', Cp("Да?")}},
      {"question ends at CR", Cp("/a/b/{?Nтекст\r\n"), "a", {"b", 0, 'N', Cp("текст")}},
      {"bare LF inside a question", "/a/b/{?q\nr}\r\n", "a", {"b", 0, 'Y', "q\nr"}},
      {"offset then groups", "/a/b/3 {?y}x {!m}\r\n", "a", {"b", 3, 'Y', "", "m"}},
      {"ignored {x group", "/a/b/{xyz{!m}\r\n", "a", {"b", 0, ' ', "", "m"}},
      {"two message groups", "/a/b/{!a}{!b}\r\n", "a", {"b", 0, ' ', "", "ab"}},
      {"bytes between CR and LF ignored", "/a/b/\rzz\r\n", "a", {"b"}},
      {"bare LF lines feed the first rule", "/a/b/\n/c/d/\n{!m}\r\n", "a", {"b", 0, ' ', "", "m"}},
      {"no line end, complete tail", "/a/b/[3", "a", {"b", 2}},
      {"empty search text at the root", "//'/x/\r\n", "", {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRules();
    Load(c.list);
    EXPECT_EQ(RuleCount(), 1u);
    ExpectRule(RuleFor(c.search), c.expected);
  }
}

TEST_F(ListParserTest, LineEndsDecideWhichLinesAreRules) {
  // Bare LF in a list with a CR: later lines belong to the first rule's tail.
  Load("/a/b/\n/c/d/\n\r\n");
  EXPECT_EQ(RuleCount(), 1u);
  EXPECT_EQ(RuleFor("c"), nullptr);

  // Comments and empty lines only.
  ResetRules();
  Load("\r\n///c/d/\r\n\r\n\t\r\n///\r\n");
  EXPECT_EQ(RuleCount(), 0u);

  // A prefix chosen by D D c holds for its line only.
  ResetRules();
  Load("//\\\\41/x/\r\n/\\41/y/\r\n/'42/z/");
  EXPECT_EQ(RuleCount(), 3u);
  ExpectRule(RuleFor("A"), {"x"});
  ExpectRule(RuleFor("\\41"), {"y"});
  ExpectRule(RuleFor("B"), {"z"});
}

// A list without any CR: each LF that would take a CR's place ends its rule
// as CR LF does, with the same labels; inside a search or replacement text
// an LF stays a character.  One CR anywhere brings back CR LF line ends.
TEST_F(ListParserTest, ListWithoutCrEndsItsLinesWithLf) {
  const std::string lines =
      "/a/b/\n"                   // 1
      "///comment\n"              // 2
      "/c/d/{?Ask c}\n"           // 3
      "\n"                        // 4
      "/e/f/{!said e\n"           // 5: a group ended by the line end
      "/g/h/-2 {?Nno brace\n"     // 6
      "/i/'0A/{|x>3} tail\n"      // 7
      "/k/l\nm/\n"                // 8, 9: an LF in the replacement
      "/n\no/p/\n"                // 10, 11: and in the search text
      "/q/r/";                    // 12, ended by the end of the file
  Load(lines, "lf.tev");
  EXPECT_EQ(RuleCount(), 8u);
  ExpectRule(RuleFor("a"), {"b"});
  ExpectRule(RuleFor("c"), {"d", 0, 'Y', "Ask c"});
  ExpectRule(RuleFor("e"), {"f", 0, ' ', "", "said e"});
  ExpectRule(RuleFor("g"), {"h", -2, 'N', "no brace"});
  ExpectRule(RuleFor("i"), {"\n", 0, ' ', "", "", '>', 3});
  ExpectRule(RuleFor("k"), {"l\nm"});
  ExpectRule(RuleFor("n\no"), {"p"});
  ExpectRule(RuleFor("q"), {"r"});

  // Labels and line numbers: a second rule for a search text names its own.
  struct Again {
    std::string list;
    std::string label;
  };
  const Again again[] = {
      {"\n\n/k/x/\n", "again.tev строка 3"},
      {"\n/z/z/\n/n\no/x/\n", "again.tev строка 4"},
      {"/y/y/\n/q/x/", "строка 2"},
  };
  for (const Again& a : again) {
    SCOPED_TRACE(a.label);
    const Failure failure = test::FailureOf([&] { Load(a.list, "again.tev"); });
    EXPECT_EQ(failure.detail, Cp(a.label));
  }
  const Failure failure = test::FailureOf([&] { Load("\n\n/w/x/{|y>1}\n", "error.tev"); });
  EXPECT_EQ(failure.message, Cp("error.tev стр.3 кол.8 - "));

  // The same lines behind one CR: CR LF line ends, so the first rule's tail
  // runs to the end and its groups take in the lines after them.
  ResetRules();
  Load("\r" + lines);
  EXPECT_EQ(RuleCount(), 1u);
  ExpectRule(RuleFor("a"), {"b", 0, 'Y', "Ask c", "said e\n/g/h/-2 {?Nno brace\n/i/'0A/{|x>3"});
  EXPECT_EQ(RuleFor("c"), nullptr);
}

// A list error's column counts the characters of the list's encoding.
TEST_F(ListParserTest, ErrorColumnCountsCharactersInUtf8) {
  struct ErrorCase {
    TextEncoding encoding;
    std::string list;
    std::string first;
  } cases[] = {
      // "/жж/б/{|y" is 12 bytes, 9 characters; "/ж<80>/b/{|x!" 10 characters.
      {TextEncoding::kCp866, "/\xd0\xb6\xd0\xb6/\xd0\xb1/{|y>1}\r\n",
       "rules.tev стр.1 кол.12 - "},
      {TextEncoding::kUtf8, "/\xd0\xb6\xd0\xb6/\xd0\xb1/{|y>1}\r\n",
       "rules.tev стр.1 кол.9 - "},
      {TextEncoding::kUtf8, "\n/\xd0\xb6\x80/b/{|x!1}\n", "rules.tev стр.2 кол.10 - "},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.first);
    ResetRules();
    options_.encoding = c.encoding;
    const Failure failure = test::FailureOf([&] { Load(c.list); });
    EXPECT_EQ(failure.code, 4);
    EXPECT_EQ(failure.message, Cp(c.first));
  }
}

TEST_F(ListParserTest, ListsAddToOneTrieAndPrefixesDoNotClash) {
  Load("/ab/1/\r\n", "one.tev");
  Load("/abc/2/\r\n/a/3/\r\n", "two.tev");
  EXPECT_EQ(RuleCount(), 3u);
  ExpectRule(RuleFor("ab"), {"1"});
  ExpectRule(RuleFor("abc"), {"2"});
  ExpectRule(RuleFor("a"), {"3"});
  EXPECT_FALSE(rules_->AnyHasCondition());
}

TEST_F(ListParserTest, CodePrefixComesFromTheOptions) {
  options_.codePrefix = '%';
  Load("/%41'41/x/\r\n");
  ExpectRule(RuleFor("A'41"), {"x"});
}

TEST_F(ListParserTest, ListDirectoryIsTriedWhenTheNameFailsOrIsEmpty) {
  TempDir lists;
  options_.directory = lists.path() + "/";
  WriteFile(lists / "far.tev", "/f/1/\r\n");
  WriteFile(lists / "empty.tev", "/e/2/\r\n");
  WriteFile(dir_ / "empty.tev", "");
  LoadReplacementList("far.tev", options_, stream_, *rules_);
  LoadReplacementList("empty.tev", options_, stream_, *rules_);
  ExpectRule(RuleFor("f"), {"1"});
  ExpectRule(RuleFor("e"), {"2"});
}

// Every list error travels up as a Failure with exit code 4: the first
// message line (the place, for errors inside a line) and the second.
TEST_F(ListParserTest, ListErrorsAreFailuresWithTheirTwoLines) {
  struct ErrorCase {
    const char* what;
    std::string list;
    std::string first;
    std::string second;
  } cases[] = {
      {"condition variable", "/a/b/{|y>1}\r\n", "rules.tev стр.1 кол.8 - ",
       "ошибка переменной условия замены"},
      {"condition operator", "\r\n/a/b/{|x!1}\r\n", "rules.tev стр.2 кол.9 - ", "ошибка условия"},
      {"condition brace", "/a/b/{|x>1)\r\n", "rules.tev стр.1 кол.11 - ", "ошибка условия"},
      {"list ends inside a rule", "/a/b", "Ошибка в последней замене", "rules.tev"},
      {"same search text twice", "/a/b/\r\n/a/c/\r\n", "Аргумент замены встретился дважды:",
       "rules.tev строка 2"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRules();
    const Failure failure = test::FailureOf([&] { Load(c.list); });
    EXPECT_EQ(failure.kind, Failure::Kind::kListError);
    EXPECT_EQ(failure.code, 4);
    EXPECT_EQ(failure.message, Cp(c.first));
    EXPECT_EQ(failure.detail, Cp(c.second));
  }
  ResetRules();
  const Failure missing =
      test::FailureOf([&] { LoadReplacementList("none.tev", options_, stream_, *rules_); });
  EXPECT_EQ(missing.message, Cp("Ошибка открытия файла замен"));
  EXPECT_EQ(missing.detail, "none.tev");
}

// What loading lists into one set ends with: the failure, or every rule's
// path in the trie and record, in path order.
std::string OutcomeOf(const std::vector<std::string>& lists, const ListOptions& options,
                      TextStream& stream) {
  RuleSet rules;
  std::string outcome;
  try {
    for (std::size_t i = 0; i < lists.size(); ++i) {
      const std::string name = "list" + std::to_string(i) + ".tev";
      WriteFile(name, lists[i]);
      LoadReplacementList(name, options, stream, rules);
    }
  } catch (const Failure& failure) {
    return "failure " + std::to_string(failure.code) + " " + failure.message + " | " +
           failure.detail;
  }
  std::map<std::string, std::uint32_t> found;
  std::function<void(PatternTrie::NodeRef, std::string&)> collect =
      [&](PatternTrie::NodeRef node, std::string& path) {
        const std::uint32_t id = rules.trie().RuleOf(node);
        if (id != PatternTrie::kNoRule) found[path] = id;
        rules.trie().ForEachChild(node, [&](std::uint8_t c, PatternTrie::NodeRef child) {
          path.push_back(static_cast<char>(c));
          collect(child, path);
          path.pop_back();
        });
      };
  std::string path;
  collect(rules.trie().root(), path);
  for (const auto& [text, id] : found) {
    const ReplacementRule& rule = rules.At(id);
    outcome += "[" + text + "] " + std::to_string(id) + " [" +
               std::string(HeapView(rule.replacementText)) + "] " +
               std::to_string(rule.resumeOffset) + rule.confirmMode + rule.conditionOp +
               std::to_string(rule.conditionValue) + " [" +
               std::string(HeapView(rule.questionText)) + "] [" +
               std::string(HeapView(rule.messageText)) + "]\n";
  }
  return outcome + std::to_string(rules.Count()) + " rules";
}

// A large list loaded into an empty set gathers its search texts and lays
// them into the trie at its end; with a heap capacity set they go in as
// they come.  Both ways end alike: the same rules on the same paths, and
// the same error, a duplicate before a later error (or the list's end)
// reported first, an error before a later duplicate reported instead.
TEST_F(ListParserTest, GatheredTextsEndAsTextsThatGoInAsTheyCome) {
  std::string many;
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    std::string text(1 + random() % 5, 'a');
    for (char& c : text) c = static_cast<char>('a' + random() % 6);
    many += "/" + text + "/" + std::to_string(i) + "/" + (i % 7 == 0 ? "{|x>3}" : "") +
            (i % 11 == 0 ? "{!m}" : "") + "\r\n";
  }
  std::string unique;
  for (int i = 0; i < 3000; ++i) {
    unique += "/w" + std::to_string(i) + "/" + std::to_string(i) + "/\r\n";
  }
  const std::string longText(300, 'r');
  const std::vector<std::vector<std::string>> cases = {
      {"/a/b/\r\n/c/d/\r\n/a/e/\r\n"},
      {"/a/b/\r\n/a/c/\r\n/x/y/{|q}\r\n"},
      {"/x/y/{|q}\r\n/a/b/\r\n/a/c/\r\n"},
      {"/a/b/\r\n/a/c/\r\n/zz"},
      {"/a/b/\r\n/zz"},
      {"/z/z/\r\n/z/w/"},
      {"//'/x/\r\n//'/y/\r\n"},
      {"/a\nb/c/\n/a/d/\n/a\nb/e/\n"},
      {"/'41'0A'zz/x'42" + longText + "/\r\n/A\n'zz/y/\r\n/ab'/" + longText + "/5\r\n"},
      {"\r\n/\r\n\r\n/x/\r\n/\r\n\r\n/y/\r\n"},
      {many},
      {unique},
      {unique, "/w17/again/\r\n"},
      {"/a/b/\r\n", unique},
      {unique + "/w2999/x/\r\n/'zz"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string gathered = OutcomeOf(cases[i], options_, stream_);
    heap::SetCapacity(std::size_t{1} << 30);
    const std::string asTheyCome = OutcomeOf(cases[i], options_, stream_);
    heap::SetCapacity(heap::kUnlimited);
    EXPECT_EQ(gathered, asTheyCome);
  }
  // The cases above reach both endings.
  EXPECT_NE(OutcomeOf(cases[1], options_, stream_).find(Cp("дважды")), std::string::npos);
  EXPECT_NE(OutcomeOf(cases[2], options_, stream_).find(Cp("условия")), std::string::npos);
  EXPECT_NE(OutcomeOf(cases[12], options_, stream_).find(Cp("list1.tev строка 1")),
            std::string::npos);
}

// A line of the plainest form, "/search/replacement/" and its end, is
// taken whole; a blank after the closing delimiter sends the same rule
// through the parser character by character.  Both end alike, gathered
// and as they come: the same rules, records and labels, the same errors.
TEST_F(ListParserTest, PlainLinesTakenWholeEndAsLinesTakenCharacterByCharacter) {
  const std::string longText(300, 'r');
  // Lists large enough to be read in pieces by threads: every line plain,
  // or with comments, empty lines and control bytes among them, a line
  // that is not plain in the middle, a line longer than a piece's overlap,
  // duplicates across pieces.
  auto many = [](int count, const std::function<std::string(int)>& other) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
      const std::string line = other(i);
      lines.push_back(!line.empty() ? line : "/w" + std::to_string(i) + "/" + std::to_string(i) + "/");
    }
    return lines;
  };
  auto plain = [](int) { return std::string(); };
  std::vector<std::string> repeated = many(20000, plain);
  repeated.push_back("/w19999/again/");
  const std::vector<std::string> mixed = many(24000, [](int i) {
    if (i % 50 == 7) return std::string("///comment ") + std::to_string(i);
    if (i % 70 == 3) return "\r\n\r\n\x01/e" + std::to_string(i) + "/e/";
    if (i == 23000) return std::string("/w101/again/");
    return std::string();
  });
  const std::vector<std::string> brokenInTheMiddle = many(24000, [](int i) {
    if (i == 15000) return std::string("/moved/x/-1");
    if (i == 15001) return std::string("/cond/x/{|x>3}");
    return std::string();
  });
  const std::vector<std::string> longLine = many(24000, [](int i) {
    return i == 6000 ? "/long/" + std::string(70000, 'l') + "/" : std::string();
  });
  const std::vector<std::string> duplicates = many(24000, [](int i) {
    return i == 20000 ? std::string("/w5/again/") : std::string();
  });
  struct PlainCase {
    std::vector<std::string> lines;  // each a rule ended by the line's end
    std::string end;
    std::string last;  // after the last line end
  };
  const std::vector<PlainCase> cases = {
      {{"/a/b/", "|c|d|", "/ab//", "/a/c/"}, "\r\n", ""},
      {{"/x/" + longText + "/", "/y/z/"}, "\r\n", ""},
      {{"/a'41/b/", "/c/'42/", "/d/e/"}, "\r\n", ""},
      {{"/a/b/", "///comment", "//'/x/", "/c\rd/e/", "/f/g/-1", "/h/i/{|x>2}"}, "\r\n", "/j/k/"},
      {{"/a/b/", "/c/d/", "/a/e/"}, "\n", ""},
      {{"\x01/a/b/", "/\x7f/\xff/", "/z/z/"}, "\r\n", "/zz"},
      {repeated, "\r\n", ""},
      {many(24000, plain), "\r\n", ""},
      {many(24000, plain), "\n", "/tail/t/"},
      {mixed, "\r\n", ""},
      {brokenInTheMiddle, "\r\n", ""},
      {longLine, "\r\n", ""},
      {duplicates, "\n", ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    std::string whole;
    std::string byCharacter;
    for (const std::string& line : cases[i].lines) {
      whole += line + cases[i].end;
      byCharacter += line + " " + cases[i].end;
    }
    whole += cases[i].last;
    byCharacter += cases[i].last;
    for (const std::size_t capacity : {heap::kUnlimited, std::size_t{1} << 30}) {
      heap::SetCapacity(capacity);
      EXPECT_EQ(OutcomeOf({whole}, options_, stream_), OutcomeOf({byCharacter}, options_, stream_));
      heap::SetCapacity(heap::kUnlimited);
    }
  }
  // Labels and records come out as they should; two delimiters name a
  // line prefix, also before the line's end.
  EXPECT_EQ(OutcomeOf({"//a/\r\n/b/c/\r\n"}, options_, stream_), "[] 1 [\r\n] 0  0 [] []\n1 rules");
  EXPECT_NE(OutcomeOf({"/a/b/\r\n/c/d/\r\n/a/e/\r\n"}, options_, stream_)
                .find(Cp("list0.tev строка 3")),
            std::string::npos);
  EXPECT_EQ(OutcomeOf({"/ab/c/\r\n/d/" + longText + "/\r\n"}, options_, stream_),
            "[ab] 1 [c] 0  0 [] []\n[d] 2 [" + std::string(255, 'r') + "] 0  0 [] []\n2 rules");
}

}  // namespace
}  // namespace tev
