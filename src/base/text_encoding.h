// The encoding of a run's texts, and what the program needs to know of the
// characters of a UTF-8 text.
//
// A run's lists and input are either CP866 (one byte, one character) or
// UTF-8.  In UTF-8 a character is one well-formed sequence (1 to 4 bytes,
// no overlong form, no surrogate, nothing above 10FFFFh); every other byte
// is a character of its own (a "bad byte").  Decoding goes from the front:
// at each character's start, a well-formed sequence is taken whole, else
// the one byte.  Every count, cut and column of a UTF-8 text in the program
// follows this one rule, so they all agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tev {

enum class TextEncoding : std::uint8_t { kCp866, kUtf8 };

// The length of the well-formed UTF-8 sequence at the front of bytes[0, size)
// (1 to 4), or 0 when none starts there (size 0 included).
std::size_t Utf8SequenceLength(const std::uint8_t* bytes, std::size_t size);
inline std::size_t Utf8SequenceLength(std::string_view text) {
  return Utf8SequenceLength(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A step forward by one character, as the stream and the scans take it:
// the bytes a character beginning with b may have (the length of the
// sequence a lead byte begins, else 1), and the length of the character at
// the front of bytes[0, size), where size covers the bytes its lead allows
// or all there are (a byte that begins no well-formed sequence is one).
inline std::uint32_t Utf8LengthByLead(std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 1;
}
inline std::uint32_t Utf8FrontCharLength(const std::uint8_t* bytes, std::size_t size) {
  if (Utf8LengthByLead(bytes[0]) == 1) return 1;
  const std::size_t length = Utf8SequenceLength(bytes, size);
  return length == 0 ? 1 : static_cast<std::uint32_t>(length);
}

// The character at the front of a text that is not empty.  A bad byte
// has wellFormed false, length 1 and code the byte's value.
struct TextChar {
  char32_t code = 0;
  std::uint32_t length = 1;
  bool wellFormed = true;
};
TextChar FirstUtf8Char(std::string_view text);
// The character in the encoding: a CP866 byte is one character, its code
// the byte value (not a Unicode code point).
inline TextChar FirstChar(std::string_view text, TextEncoding encoding) {
  if (encoding == TextEncoding::kCp866) return {static_cast<unsigned char>(text[0]), 1, true};
  return FirstUtf8Char(text);
}

// The length in bytes of the character that ends at the end of text (not
// empty): a well-formed sequence ending there, else the last byte alone.
// Stepping back this way meets the character starts that decoding from any
// earlier start meets.
std::size_t LastUtf8CharLength(std::string_view text);

// The characters of a text.
std::size_t CharacterCount(std::string_view text, TextEncoding encoding);
// The first count characters of text (all of it when it has fewer).
std::string_view CharacterPrefix(std::string_view text, TextEncoding encoding,
                                 std::size_t count);
// Characters start .. start + count - 1 (0-based) of text, cut at its end.
std::string_view CharacterSpan(std::string_view text, TextEncoding encoding, std::size_t start,
                               std::size_t count);

// Counts the UTF-8 characters of bytes fed to it piece by piece exactly as
// CharacterCount counts them joined.  Total() counts the text fed so far as
// if it ended there.
class Utf8Counter {
 public:
  Utf8Counter() = default;
  // The state after a text of `decided` characters that ends at a
  // character start (nothing undecided).
  explicit Utf8Counter(std::int64_t decided) : counted_(decided) {}

  void Feed(const std::uint8_t* bytes, std::size_t size);
  std::int64_t Total() const;
  // The characters decided so far, and the bytes at the end whose character
  // is not decided yet (the front of a sequence more bytes could complete,
  // at most 3; they begin at a character start).
  std::int64_t Decided() const { return counted_; }
  std::uint32_t Undecided() const { return openCount_; }

 private:
  std::int64_t counted_ = 0;   // characters decided
  std::uint8_t open_[4] = {};  // bytes whose character is not decided yet
  std::uint32_t openCount_ = 0;
};

// The columns a terminal gives a character: 0 for combining marks, joiners
// and other characters without width, 2 for East Asian wide and full-width
// characters and emoji, 1 for the rest.
int TerminalColumns(char32_t code);

// What detection finds in a text.
enum class TextKind {
  kAscii,       // no byte above 127
  kUtf8,        // well-formed UTF-8 with a multi-byte character, and every
                // character of a kind a Russian text holds (Latin, Greek,
                // Cyrillic, punctuation, symbols, box drawing)
  kOtherUtf8,   // well-formed UTF-8 with characters of other kinds (what a
                // CP866 text that happens to be well-formed decodes to)
  kNotUtf8,     // not well-formed UTF-8
};
// truncated: the text is the front of a longer one, so a sequence cut by
// its end does not count against it.
TextKind ClassifyText(std::string_view text, bool truncated);

// The same for a text taken in parts, in order: a sequence cut between two
// parts is judged whole.  Once a part shows the text is not well-formed,
// no later part changes that (Add then returns false: the rest need not be
// read).
class TextClassifier {
 public:
  bool Add(std::string_view part);
  TextKind Kind(bool truncated) const;

 private:
  // Classifies bytes[0, size) on from the state so far; returns how many
  // it took: all but a sequence cut by their end.
  std::size_t Take(const std::uint8_t* bytes, std::size_t size);

  std::uint8_t open_[4] = {};  // the bytes of a sequence cut by a part's end
  std::size_t openCount_ = 0;
  bool multiByte_ = false;
  bool otherKinds_ = false;
  bool notUtf8_ = false;
};

}  // namespace tev
