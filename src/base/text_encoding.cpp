#include "base/text_encoding.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace tev {
namespace {

bool IsContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// The code point of a well-formed sequence of the given length.
char32_t CodeOf(const std::uint8_t* bytes, std::size_t length) {
  if (length == 1) return bytes[0];
  char32_t code = bytes[0] & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (bytes[i] & 0x3F);
  return code;
}

// The bytes of a sequence cut by a piece's end (at most three) and up to
// four of the next piece's first ones, in joined: enough to decide it.
// Returns how many of the next piece's bytes were lent.
std::size_t JoinCut(const std::uint8_t* open, std::size_t openCount, const std::uint8_t* bytes,
                    std::size_t size, std::uint8_t (&joined)[8]) {
  std::copy(open, open + openCount, joined);
  const std::size_t lent = std::min<std::size_t>(size, 4);
  std::copy(bytes, bytes + lent, joined + openCount);
  return lent;
}

// Whether bytes[0, size), fewer than a sequence needs, are the front of a
// well-formed sequence (more bytes could complete it).
bool IsSequencePrefix(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0 || size >= 4) return false;
  std::uint8_t probe[4] = {0x80, 0x80, 0x80, 0x80};
  std::copy(bytes, bytes + size, probe);
  if (size == 1) {
    // The second byte's range depends on the lead: try both ends of it.
    for (std::uint8_t second : {std::uint8_t{0x80}, std::uint8_t{0x90}, std::uint8_t{0xA0},
                                std::uint8_t{0xBF}}) {
      probe[1] = second;
      if (Utf8SequenceLength(probe, 4) > 1) return true;
    }
    return false;
  }
  return Utf8SequenceLength(probe, 4) > size;
}

struct Range {
  char32_t first;
  char32_t last;
};

bool InRanges(char32_t code, const Range* ranges, std::size_t count) {
  const Range* end = ranges + count;
  const Range* r = std::lower_bound(ranges, end, code,
                                    [](const Range& range, char32_t c) { return range.last < c; });
  return r != end && r->first <= code;
}

// The characters a Russian text may hold beyond ASCII, in order.
constexpr Range kRussianTextRanges[] = {
    {0x00A0, 0x024F},  // Latin-1 letters and signs, Latin Extended A and B
    {0x0300, 0x036F},  // combining marks (the stress mark)
    {0x0370, 0x03FF},  // Greek
    {0x0400, 0x052F},  // Cyrillic and its supplement
    {0x1E00, 0x1EFF},  // Latin Extended Additional
    {0x2000, 0x20CF},  // punctuation, super- and subscripts, currency
    {0x2100, 0x23FF},  // letterlike (No), number forms, arrows, mathematics, technical
    {0x2460, 0x27BF},  // enclosed, box drawing, blocks, shapes, symbols, dingbats
    {0xFEFF, 0xFEFF},  // byte order mark
};

// Used when the system has no UTF-8 character type data for wcwidth.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05C7}, {0x0610, 0x061A},
    {0x064B, 0x065F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x2028, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF},
};
constexpr Range kDoubleWidth[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};

}  // namespace

std::size_t Utf8SequenceLength(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t lead = bytes[0];
  if (lead < 0x80) return 1;
  std::size_t length;
  std::uint8_t low = 0x80;  // the range of the second byte
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above 10FFFFh
  } else {
    return 0;
  }
  if (size < length || bytes[1] < low || bytes[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(bytes[i])) return 0;
  }
  return length;
}

TextChar FirstUtf8Char(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t length = Utf8SequenceLength(bytes, text.size());
  if (length == 0) return {bytes[0], 1, false};
  return {CodeOf(bytes, length), static_cast<std::uint32_t>(length), true};
}

std::size_t LastUtf8CharLength(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  if (!IsContinuation(bytes[size - 1])) return 1;
  for (std::size_t k = 2; k <= 4 && k <= size; ++k) {
    const std::uint8_t b = bytes[size - k];
    if (IsContinuation(b)) continue;
    return Utf8SequenceLength(bytes + size - k, k) == k ? k : 1;
  }
  return 1;
}

std::size_t CharacterCount(std::string_view text, TextEncoding encoding) {
  if (encoding == TextEncoding::kCp866) return text.size();
  Utf8Counter counter;
  counter.Feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return static_cast<std::size_t>(counter.Total());
}

std::string_view CharacterPrefix(std::string_view text, TextEncoding encoding,
                                 std::size_t count) {
  if (encoding == TextEncoding::kCp866) return text.substr(0, count);
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    at += FirstUtf8Char(text.substr(at)).length;
  }
  return text.substr(0, at);
}

std::string_view CharacterSpan(std::string_view text, TextEncoding encoding, std::size_t start,
                               std::size_t count) {
  const std::size_t skip = CharacterPrefix(text, encoding, start).size();
  return CharacterPrefix(text.substr(skip), encoding, count);
}

void Utf8Counter::Feed(const std::uint8_t* bytes, std::size_t size) {
  std::size_t i = 0;
  if (openCount_ > 0) {
    // The open bytes, decided with the help of this piece's first bytes.
    std::uint8_t joined[8];
    const std::uint32_t k = openCount_;
    const std::size_t taken = JoinCut(open_, k, bytes, size, joined);
    const std::size_t m = k + taken;
    std::size_t pos = 0;
    openCount_ = 0;
    while (pos < k) {
      const std::size_t length = Utf8SequenceLength(joined + pos, m - pos);
      if (length > 0) {
        ++counted_;
        pos += length;
      } else if (taken == size && IsSequencePrefix(joined + pos, m - pos)) {
        std::copy(joined + pos, joined + m, open_);  // still undecided
        openCount_ = static_cast<std::uint32_t>(m - pos);
        return;
      } else {
        ++counted_;  // a bad byte
        ++pos;
      }
    }
    i = pos - k;
  }
  while (i < size) {
    if (bytes[i] < 0x80) {
      ++counted_;
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(bytes + i, size - i);
    if (length > 0) {
      ++counted_;
      i += length;
    } else if (IsSequencePrefix(bytes + i, size - i)) {
      // Cut by the piece's end: decided when the next piece comes.
      std::copy(bytes + i, bytes + size, open_);
      openCount_ = static_cast<std::uint32_t>(size - i);
      return;
    } else {
      ++counted_;  // a bad byte
      ++i;
    }
  }
}

std::int64_t Utf8Counter::Total() const {
  // Open bytes at the end of the text are bad bytes, one character each.
  return counted_ + openCount_;
}

int TerminalColumns(char32_t code) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 != static_cast<locale_t>(0)) {
    const locale_t previous = uselocale(utf8);
    const int width = wcwidth(static_cast<wchar_t>(code));
    uselocale(previous);
    return width < 0 ? 0 : width;
  }
  if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return 0;
  if (InRanges(code, kZeroWidth, std::size(kZeroWidth))) return 0;
  if (InRanges(code, kDoubleWidth, std::size(kDoubleWidth))) return 2;
  return 1;
}

TextKind ClassifyText(std::string_view text, bool truncated) {
  TextClassifier classifier;
  classifier.Add(text);
  return classifier.Kind(truncated);
}

bool TextClassifier::Add(std::string_view part) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(part.data());
  std::size_t size = part.size();
  if (notUtf8_) return false;
  if (openCount_ > 0) {
    // The cut sequence, completed from this part's first bytes (a sequence
    // has at most four).
    std::uint8_t joined[8];
    const std::size_t k = openCount_;
    const std::size_t lent = JoinCut(open_, k, bytes, size, joined);
    openCount_ = 0;
    const std::size_t taken = Take(joined, k + lent);
    if (notUtf8_) return false;
    if (taken < k) {
      // Still cut: the part was shorter than the sequence's rest.
      std::copy(joined + taken, joined + k + lent, open_);
      openCount_ = k + lent - taken;
      return true;
    }
    bytes += taken - k;
    size -= taken - k;
  }
  const std::size_t taken = Take(bytes, size);
  if (notUtf8_) return false;
  std::copy(bytes + taken, bytes + size, open_);
  openCount_ = size - taken;
  return true;
}

TextKind TextClassifier::Kind(bool truncated) const {
  if (notUtf8_ || (openCount_ > 0 && !truncated)) return TextKind::kNotUtf8;
  if (otherKinds_) return TextKind::kOtherUtf8;
  return multiByte_ ? TextKind::kUtf8 : TextKind::kAscii;
}

std::size_t TextClassifier::Take(const std::uint8_t* bytes, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    // Most of a Russian text goes without decoding: ASCII eight bytes at a
    // time, and the Cyrillic letters' two-byte sequences (D0 80 to D3 BF,
    // U+0400 to U+04FF, all within the ranges) four at a time or one by
    // one.
    if (size - i >= 8) {
      std::uint64_t eight;
      std::memcpy(&eight, bytes + i, sizeof eight);
      if ((eight & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
      // Four lead bytes D0 to D3, each followed by a continuation byte
      // (the bytes in memory order, the lowest first).
      if (std::endian::native == std::endian::little &&
          (eight & 0xC0FCC0FCC0FCC0FCu) == 0x80D080D080D080D0u) {
        multiByte_ = true;
        i += 8;
        continue;
      }
    }
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    if (bytes[i] >= 0xD0 && bytes[i] <= 0xD3 && size - i >= 2 && (bytes[i + 1] & 0xC0) == 0x80) {
      multiByte_ = true;
      i += 2;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(bytes + i, size - i);
    if (length == 0) {
      // A sequence cut by the end waits for the next part.
      if (IsSequencePrefix(bytes + i, size - i)) return i;
      notUtf8_ = true;
      return i;
    }
    otherKinds_ = otherKinds_ || !InRanges(CodeOf(bytes + i, length), kRussianTextRanges,
                                           std::size(kRussianTextRanges));
    multiByte_ = true;
    i += length;
  }
  return i;
}

}  // namespace tev
