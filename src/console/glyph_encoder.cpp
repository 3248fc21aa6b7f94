/*
 * Turns screen cells and plain texts into the bytes a terminal with a given codeset takes. The
 * constructor settles on one of three ways: UTF-8, CP866, or another codeset through an iconv
 * descriptor the object owns. Append writes a cell, reduced by ShownCharacter to one character,
 * and AppendText writes a whole text. In the iconv case both rely on Convert, whose results are
 * kept because the same characters recur.
 */
#include "console/glyph_encoder.h"

#include <iconv.h>

#include <cctype>
#include <utility>

#include "base/cp866.h"
#include "base/text_encoding.h"

namespace tev {
namespace {

constexpr char32_t kStressMark = 0x0301;   // combining acute
constexpr char32_t kCombiningGrave = 0x0300;
constexpr char32_t kReplacement = 0xFFFD;
// Slots for kept glyph conversions, by a multiplicative hash of the
// character; a character whose slot another holds is converted again.
constexpr int kKeptBits = 10;
constexpr std::size_t kKeptSlots = std::size_t{1} << kKeptBits;

const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

// The codeset's name in capitals without '-' and '_' ("utf-8" -> "UTF8").
std::string PlainName(std::string_view codeset) {
  std::string name;
  for (char c : codeset) {
    if (c == '-' || c == '_') continue;
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

bool IsControl(unsigned char b) { return b < 0x20 || b == 0x7F; }

}  // namespace

// A glyph that does not take exactly one column is replaced by one character, so the columns of a
// row stay aligned. A lone combining accent becomes its spacing form, as U+0301 becomes U+00B4;
// other zero-width or double-width characters become U+FFFD.
char32_t ShownCharacter(const Cell& cell) {
  if (cell.glyph == 0) return kCp866Glyphs[cell.ch];
  if (TerminalColumns(cell.glyph) == 1) return cell.glyph;
  if (cell.glyph == kStressMark) return 0x00B4;
  if (cell.glyph == kCombiningGrave) return 0x0060;
  return kReplacement;
}

GlyphEncoder::GlyphEncoder(std::string_view codeset) {
  const std::string name = PlainName(codeset);
  // The names are compared in their plain form, so "ANSI_X3.4-1968" arrives here as
  // "ANSIX3.41968". ASCII, an empty name and, below, a codeset iconv cannot open all end in the
  // same state as UTF-8.
  if (name == "UTF8" || name == "ANSIX3.41968" || name == "ASCII" || name == "USASCII" ||
      name.empty()) {
    return;
  }
  if (name == "CP866" || name == "IBM866" || name == "866") {
    charset_ = Charset::kCp866;
    return;
  }
  iconv_t cd = iconv_open(std::string(codeset).c_str(), "UTF-8");
  if (cd == kNoIconv) return;
  iconv_ = cd;
  charset_ = Charset::kConverted;
  // Convert reads iconv_, so the descriptor must be stored before this loop.
  for (int b = 0; b < 256; ++b) cp866Bytes_[b] = Convert(kCp866Glyphs[b]);
  kept_.resize(kKeptSlots);
}

GlyphEncoder::~GlyphEncoder() {
  if (iconv_ != nullptr) iconv_close(static_cast<iconv_t>(iconv_));
}

GlyphEncoder::GlyphEncoder(GlyphEncoder&& other) noexcept
    : charset_(other.charset_),
      iconv_(std::exchange(other.iconv_, nullptr)),
      cp866Bytes_(other.cp866Bytes_),
      kept_(std::move(other.kept_)) {
  // The moved-from object has lost its descriptor and its kept slots; as a UTF-8 encoder it needs
  // neither.
  other.charset_ = Charset::kUtf8;
}

// Swapping hands this object's old descriptor to other, whose destructor closes it.
GlyphEncoder& GlyphEncoder::operator=(GlyphEncoder&& other) noexcept {
  if (this != &other) {
    std::swap(charset_, other.charset_);
    std::swap(iconv_, other.iconv_);
    std::swap(cp866Bytes_, other.cp866Bytes_);
    std::swap(kept_, other.kept_);
  }
  return *this;
}

GlyphEncoder::Bytes GlyphEncoder::Convert(char32_t code) {
  std::string utf8;
  AppendUtf8(utf8, code);
  auto cd = static_cast<iconv_t>(iconv_);
  Bytes bytes;
  char* in = utf8.data();
  std::size_t inLeft = utf8.size();
  char* at = bytes.data;
  std::size_t outLeft = sizeof bytes.data;
  // An earlier character that failed may have left the descriptor in the middle of a shift.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // the initial shift state
  // The last call writes whatever returns the output to the initial shift state. Each result
  // therefore stands alone and can be kept and appended in any order.
  bool converted = iconv(cd, &in, &inLeft, &at, &outLeft) != static_cast<std::size_t>(-1) &&
                   inLeft == 0 &&
                   iconv(cd, nullptr, nullptr, &at, &outLeft) != static_cast<std::size_t>(-1);
  bytes.size = static_cast<std::uint8_t>(at - bytes.data);
  // A control byte would act on the terminal instead of showing.
  for (std::size_t i = 0; i < bytes.size; ++i) {
    // This also catches shift sequences: a character whose encoding needs an ESC byte is shown as
    // '?'.
    if (IsControl(static_cast<unsigned char>(bytes.data[i]))) converted = false;
  }
  if (!converted || bytes.size == 0) {
    bytes.data[0] = '?';
    bytes.size = 1;
  }
  return bytes;
}

void GlyphEncoder::Append(std::string& out, const Cell& cell) {
  switch (charset_) {
    case Charset::kUtf8:
      AppendUtf8(out, ShownCharacter(cell));
      return;
    case Charset::kCp866:
      if (cell.glyph == 0) {
        // Control bytes would act on the terminal: they are shown blank.
        out += IsControl(cell.ch) ? ' ' : static_cast<char>(cell.ch);
      } else {
        // A wide glyph has already become U+FFFD here; a negative b means CP866 has no code for
        // the character.
        const int b = UnicodeToCp866(ShownCharacter(cell));
        out += b < 0 || IsControl(static_cast<unsigned char>(b)) ? '?' : static_cast<char>(b);
      }
      return;
    case Charset::kConverted:
      if (cell.glyph == 0) {
        const Bytes& bytes = cp866Bytes_[cell.ch];
        out.append(bytes.data, bytes.size);
        return;
      }
      const Bytes& bytes = KeptBytes(ShownCharacter(cell));
      out.append(bytes.data, bytes.size);
      return;
  }
}

// Used only with kConverted, since kept_ has no slots otherwise. The reference holds until a later
// call puts another character in the same slot, so callers append the bytes at once.
const GlyphEncoder::Bytes& GlyphEncoder::KeptBytes(char32_t code) {
  const std::uint32_t hash = static_cast<std::uint32_t>(code) * 2654435761u;
  // The top kKeptBits bits of the product pick the slot, which keeps the index below kKeptSlots:
  // code 1 gives 2654435761 >> 22 = 632.
  Kept& slot = kept_[hash >> (32 - kKeptBits)];
  if (slot.code != code) slot = Kept{code, Convert(code)};
  return slot.bytes;
}

// Unlike Append, this lets ASCII control bytes through and does not replace characters by their
// width, so the columns a text takes are the caller's concern.
void GlyphEncoder::AppendText(std::string& out, std::string_view text, TextEncoding encoding) {
  if (charset_ == Charset::kUtf8 && encoding == TextEncoding::kCp866) {
    out += Cp866ToUtf8(text, false);
    return;
  }
  if (charset_ == Charset::kCp866 && encoding == TextEncoding::kCp866) {
    out.append(text);
    return;
  }
  for (std::size_t at = 0; at < text.size();) {
    const TextChar c = FirstChar(text.substr(at), encoding);
    // A bad byte has length 1, so the loop moves on and ends for malformed input too.
    at += c.length;
    // ASCII is copied without conversion, which relies on the terminal's codeset sharing those
    // codes. A bad byte is 80h or above and so never takes this branch.
    if (c.code < 0x80) {
      out += static_cast<char>(c.code);
      continue;
    }
    // The character: a CP866 byte's, a UTF-8 sequence's, U+FFFD for a bad byte.
    const char32_t code = encoding == TextEncoding::kCp866 ? kCp866Glyphs[c.code]
                          : c.wellFormed                   ? c.code
                                                           : kReplacement;
    switch (charset_) {
      case Charset::kUtf8:
        AppendUtf8(out, code);
        break;
      case Charset::kCp866: {
        const int b = UnicodeToCp866(code);
        out += b < 0 ? '?' : static_cast<char>(b);
        break;
      }
      case Charset::kConverted: {
        const Bytes& bytes = KeptBytes(code);
        out.append(bytes.data, bytes.size);
        break;
      }
    }
  }
}

}  // namespace tev
