// TextStream: the look-back stream joining an input file and an output file
// at one position.
//
// Everything before the position is output text, everything after it is
// text still to be read: first the pushed-back characters (a stack that
// spills into the spill file in 16384-byte blocks), then the rest of the
// input file.  ReadChar moves a character across the position into the
// output; TakeBack removes the last output character (reading written-out
// blocks back from the output file); PushBack puts one in front of the text
// still to be read.  The stream keeps the line (1 + line feeds in the output)
// and the column of the position.  Every file failure is fatal (exit 1).
// Offsets, sizes and the line count are 64-bit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tev {

class TextStream {
 public:
  static constexpr int kBlock = 16384;

  TextStream() = default;
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
  ~TextStream();

  // Opens the input for reading and creates the output empty (an empty
  // output name: the scratch file "o.tmp", deleted at Close).  Returns false,
  // with nothing left open, when the input cannot be opened or is empty.
  // An output that is the input file itself is refused (fatal).
  bool Open(std::string_view inputName, std::string_view outputName,
            std::string_view spillName);
  // Writes the output out, cuts the output file to its final length and
  // deletes the scratch and spill files.
  void Close();
  bool IsOpen() const { return open_; }

  std::uint8_t ReadChar();
  void WriteChar(std::uint8_t c);
  std::uint8_t TakeBack();
  void PushBack(std::uint8_t c);
  bool AtEnd() const;
  bool AtStart() const;
  // n > 0: copies n characters unscanned (false when the end comes first);
  // n < 0: moves back -n characters, stopping quietly at the start.
  bool Move(std::int64_t n);
  std::int16_t CurrentColumn();
  // The text around the position (before + after <= 255) and how many of
  // its characters lie before the position; the stream is left as it was.
  std::string TextAround(int before, int after, int& taken);

  // 1 + the number of line feeds in the output.
  std::int64_t line = 1;

  // Removes the temporary files of the open stream without closing it; safe
  // inside a signal handler.
  static void RemoveTemporaryFiles();

 private:
  // (Implementation state: buffers, counters and files, see text_stream.cpp.)
  bool open_ = false;
};

// The program's one stream, used by one client at a time.
TextStream& TheStream();

}  // namespace tev
