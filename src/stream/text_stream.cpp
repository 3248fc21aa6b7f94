// Placeholder: the stream is being written.
#include "stream/text_stream.h"

namespace tev {
TextStream::~TextStream() {}
bool TextStream::Open(std::string_view, std::string_view, std::string_view) { return false; }
void TextStream::Close() {}
std::uint8_t TextStream::ReadChar() { return 0; }
void TextStream::WriteChar(std::uint8_t) {}
std::uint8_t TextStream::TakeBack() { return 0; }
void TextStream::PushBack(std::uint8_t) {}
bool TextStream::AtEnd() const { return true; }
bool TextStream::AtStart() const { return true; }
bool TextStream::Move(std::int64_t) { return true; }
std::int16_t TextStream::CurrentColumn() { return 0; }
std::string TextStream::TextAround(int, int, int& taken) { taken = 0; return {}; }
void TextStream::RemoveTemporaryFiles() {}
TextStream& TheStream() { static TextStream stream; return stream; }
}  // namespace tev
