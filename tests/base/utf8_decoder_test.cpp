// The one UTF-8 decoder (typed keys, program texts, the help text): the
// length and status of the character at the front of a byte string.
#include <gtest/gtest.h>

#include <string>

#include "base/cp866.h"

namespace tev {
namespace {

TEST(DecodeUtf8, LengthsStatusesAndCodes) {
  struct Case {
    std::string bytes;
    Utf8Char::Status status;
    char32_t code;  // kComplete only
    std::size_t length;
  };
  const Case cases[] = {
      {"A", Utf8Char::kComplete, U'A', 1},
      {std::string(1, '\0'), Utf8Char::kComplete, 0, 1},
      {"\xd0\xb6z", Utf8Char::kComplete, U'ж', 2},
      {"\xe2\x95\x94", Utf8Char::kComplete, U'╔', 3},
      {"\xf0\x9f\x98\x80", Utf8Char::kComplete, U'\U0001F600', 4},
      {"\xc0\x80", Utf8Char::kComplete, 0, 2},            // overlong: the bits as they are
      {"\xb6\xb6", Utf8Char::kBroken, 0, 1},              // a continuation as the lead
      {"\xd0z", Utf8Char::kBroken, 0, 1},                 // no continuation after the lead
      {"\xe2\x95z", Utf8Char::kBroken, 0, 2},             // the third byte breaks it
      {"\xf8\x80\x80\xc3", Utf8Char::kBroken, 0, 3},      // F8h..FFh lead four bytes
      {"\xd0", Utf8Char::kIncomplete, 0, 1},
      {"\xf0\x9f\x98", Utf8Char::kIncomplete, 0, 3},
  };
  for (const Case& c : cases) {
    const Utf8Char got = DecodeUtf8(c.bytes);
    EXPECT_EQ(got.status, c.status) << c.bytes;
    EXPECT_EQ(got.length, c.length) << c.bytes;
    if (c.status == Utf8Char::kComplete) {
      EXPECT_EQ(got.code, c.code) << c.bytes;
    }
  }
  static_assert(DecodeUtf8("\xd0\x81").code == 0x401, "usable at compile time");
}

}  // namespace
}  // namespace tev
