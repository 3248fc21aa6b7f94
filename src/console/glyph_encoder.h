// Screen cells to the bytes that show them on a terminal.
//
// The character a cell shows (ShownCharacter): a CP866 byte's glyph
// (kCp866Glyphs) when the cell has no glyph, else the glyph, except that a
// character a terminal gives other than one column is replaced by one that
// takes one, so that every cell stays one terminal column: U+00B4 for the
// combining acute (the stress mark), U+0060 for the combining grave, U+FFFD
// for the rest.
//
// GlyphEncoder writes it in the terminal's codeset, named as
// nl_langinfo(CODESET) names it:
//   UTF-8, and ASCII (ANSI_X3.4-1968) of the C/POSIX locale, whose terminals
//   are UTF-8 ones: UTF-8;
//   CP866 (IBM866): the cell's CP866 byte, a control byte shown blank; a
//   glyph cell as the CP866 byte of its character, '?' when CP866 has none;
//   any other codeset iconv knows: the character converted by iconv, '?'
//   when the codeset has none.  Conversions are kept, so showing stays cheap;
//   a codeset iconv does not know is taken as UTF-8.
//
// AppendText writes a message as a line of plain text in the same codeset
// (not as cells): a CP866 text's bytes from 80h are their characters, the
// bytes below pass unchanged (no PC glyphs); a UTF-8 text's characters are
// taken as they are, a bad byte as U+FFFD; a character the codeset lacks is
// '?'.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_encoding.h"
#include "console/cell.h"

namespace tev {

char32_t ShownCharacter(const Cell& cell);

class GlyphEncoder {
 public:
  enum class Charset : std::uint8_t { kUtf8, kCp866, kConverted };

  explicit GlyphEncoder(std::string_view codeset = "UTF-8");
  ~GlyphEncoder();
  GlyphEncoder(GlyphEncoder&& other) noexcept;
  GlyphEncoder& operator=(GlyphEncoder&& other) noexcept;
  GlyphEncoder(const GlyphEncoder&) = delete;
  GlyphEncoder& operator=(const GlyphEncoder&) = delete;

  Charset charset() const { return charset_; }

  // Appends the bytes that show the cell.
  void Append(std::string& out, const Cell& cell);
  // Appends a text in the codeset, as a line of text.
  void AppendText(std::string& out, std::string_view text, TextEncoding encoding);

 private:
  // The bytes of one character in the codeset.
  struct Bytes {
    std::uint8_t size = 0;
    char data[15] = {};
  };
  struct Kept {
    char32_t code = 0;  // 0: the slot is empty
    Bytes bytes;
  };

  // The character in the codeset through iconv, "?" when it has none.
  Bytes Convert(char32_t code);
  // kConverted: Convert through the kept conversions.
  const Bytes& KeptBytes(char32_t code);

  Charset charset_ = Charset::kUtf8;
  void* iconv_ = nullptr;             // kConverted: the iconv_t
  std::array<Bytes, 256> cp866Bytes_;  // kConverted: cells without a glyph
  std::vector<Kept> kept_;            // kConverted: glyphs met, one slot per hash
};

}  // namespace tev
