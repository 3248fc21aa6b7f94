#include "console/glyph_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace tev {
namespace {

std::string Shown(GlyphEncoder& encoder, Cell cell) {
  std::string out;
  encoder.Append(out, cell);
  return out;
}

// The bytes of a cell by the terminal's codeset: CP866 cells (glyph 0) and
// glyph cells, one terminal column each.
TEST(GlyphEncoderTest, CellBytesByCodeset) {
  constexpr char32_t kCjk = 0x4E2D;
  struct Case {
    const char* codeset;
    Cell cell;
    std::string bytes;
  } cases[] = {
      {"UTF-8", {0x86, 7, 0}, "Ж"},
      {"UTF-8", {0x01, 7, 0}, "☺"},
      {"UTF-8", {0xCD, 7, 0}, "═"},
      {"UTF-8", {'?', 7, 0xAB}, "«"},
      {"UTF-8", {'?', 7, 0x201E}, "„"},
      {"UTF-8", {'?', 7, 0x301}, "´"},  // combining marks take no column
      {"UTF-8", {'?', 7, 0x300}, "`"},
      {"UTF-8", {'?', 7, 0x200B}, "\uFFFD"},
      {"UTF-8", {'?', 7, kCjk}, "\uFFFD"},  // two columns
      {"UTF-8", {'?', 7, 0x85}, "\uFFFD"},  // a C1 control
      {"utf8", {'?', 7, 0xAB}, "«"},
      {"ANSI_X3.4-1968", {'?', 7, 0xAB}, "«"},  // the C locale: a UTF-8 terminal
      {"ANSI_X3.4-1968", {0x86, 7, 0}, "Ж"},
      {"CP866", {0x86, 7, 0}, "\x86"},
      {"CP866", {0x01, 7, 0}, " "},  // a control byte is shown blank
      {"CP866", {0x7F, 7, 0}, " "},
      {"CP866", {'?', 7, 0xAB}, "?"},
      {"CP866", {'?', 7, 0x301}, "?"},
      {"IBM866", {0xCD, 7, 0}, "\xcd"},
      {"KOI8-R", {0x86, 7, 0}, "\xf6"},
      {"KOI8-R", {0xCD, 7, 0}, "\xa0"},
      {"KOI8-R", {0xF8, 7, 0}, "\x9c"},  // degree sign
      {"KOI8-R", {0x01, 7, 0}, "?"},
      {"KOI8-R", {'?', 7, 0x2264}, "\x98"},  // a glyph cell the codeset has
      {"KOI8-R", {'?', 7, 0xAB}, "?"},
      {"KOI8-R", {'?', 7, 0x301}, "?"},
      {"KOI8-R", {'?', 7, kCjk}, "?"},
      {"ISO-8859-5", {0x86, 7, 0}, "\xb6"},
      {"ISO-8859-5", {0xFC, 7, 0}, "\xf0"},  // numero sign
      {"ISO-8859-5", {0xCD, 7, 0}, "?"},
      {"ISO-8859-5", {'?', 7, 0xA7}, "\xfd"},
      {"ISO-8859-5", {'?', 7, 0xE9}, "?"},
      {"ISO-8859-5", {'?', 7, 0x85}, "?"},  // no C1 control reaches the terminal
      {"NO-SUCH-CODESET", {'?', 7, 0xAB}, "«"},
  };
  for (const Case& c : cases) {
    GlyphEncoder encoder(c.codeset);
    EXPECT_EQ(Shown(encoder, c.cell), c.bytes)
        << c.codeset << " ch " << int(c.cell.ch) << " glyph " << std::hex << static_cast<std::uint32_t>(c.cell.glyph);
    // Kept conversions give the same bytes again.
    EXPECT_EQ(Shown(encoder, c.cell), c.bytes) << c.codeset;
  }
}

TEST(GlyphEncoderTest, CharsetsAndMoves) {
  EXPECT_EQ(GlyphEncoder("UTF-8").charset(), GlyphEncoder::Charset::kUtf8);
  EXPECT_EQ(GlyphEncoder("ASCII").charset(), GlyphEncoder::Charset::kUtf8);
  EXPECT_EQ(GlyphEncoder("IBM866").charset(), GlyphEncoder::Charset::kCp866);
  EXPECT_EQ(GlyphEncoder("CP1251").charset(), GlyphEncoder::Charset::kConverted);

  // The terminal takes its encoder by assignment; the conversion moves along.
  GlyphEncoder koi8("KOI8-R");
  GlyphEncoder taken;
  taken = std::move(koi8);
  EXPECT_EQ(taken.charset(), GlyphEncoder::Charset::kConverted);
  EXPECT_EQ(Shown(taken, Cell{0x86, 7, 0}), "\xf6");
  GlyphEncoder moved(std::move(taken));
  EXPECT_EQ(Shown(moved, Cell{'?', 7, 0x2264}), "\x98");
}

// A message as a line of text: CP866 bytes from 80h are their characters
// (box drawing too), bytes below pass unchanged instead of showing as PC
// glyphs or blanks, UTF-8 characters are taken whole, and a character the
// codeset lacks, or a bad byte, becomes '?' (U+FFFD in UTF-8).
TEST(GlyphEncoderTest, TextLinesByCodeset) {
  constexpr TextEncoding kCp866 = TextEncoding::kCp866;
  constexpr TextEncoding kUtf8 = TextEncoding::kUtf8;
  struct Case {
    const char* codeset;
    std::string text;
    TextEncoding encoding;
    std::string bytes;
  } cases[] = {
      {"UTF-8", "\x86\x01\t\xcd\x7f", kCp866, "Ж\x01\t═\x7f"},
      {"ANSI_X3.4-1968", "\x86\xfc", kCp866, "Ж№"},
      {"UTF-8", "«é»\xff中", kUtf8, "«é»\uFFFD中"},
      {"CP866", "\x86\x01\xcd", kCp866, "\x86\x01\xcd"},
      {"CP866", "Ж\x01№«\xff", kUtf8, "\x86\x01\xfc??"},
      {"KOI8-R", "\x86\x01\xcd", kCp866, "\xf6\x01\xa0"},
      {"KOI8-R", "Ж\t«\xff", kUtf8, "\xf6\t??"},
      {"NO-SUCH-CODESET", "\x86", kCp866, "Ж"},
  };
  for (const Case& c : cases) {
    GlyphEncoder encoder(c.codeset);
    std::string out;
    encoder.AppendText(out, c.text, c.encoding);
    EXPECT_EQ(out, c.bytes) << c.codeset << " " << c.text;
  }
}

}  // namespace
}  // namespace tev
