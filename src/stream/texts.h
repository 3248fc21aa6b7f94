// The text stream's messages, in code page 866.  Each ends the run
// as a fatal Failure (exit code 1).
#pragma once

#include "base/cp866.h"

namespace tev::stream_texts {

// Followed by the file's name: a file cannot be opened for reading (the
// run's input, or the program file for its settings and help).
inline constexpr Cp866Text kCannotOpenFile{"Не открывается файл "};
inline constexpr Cp866Text kInputReadFailed{"Не считался входной файл"};
inline constexpr Cp866Text kOutputWriteFailed{"Не записан выходной файл (нет места?)"};
// Followed directly by the spill file's name.
inline constexpr Cp866Text kSpillNotCreated{"Не создается временный файл"};
inline constexpr Cp866Text kSpillWriteFailed{"Ошибка записи во временный файл"};
// Followed by the output file's name.
inline constexpr Cp866Text kOutputNotOpened{"Не открывается выходной файл "};
// The reader of a pipe or FIFO output has gone.
inline constexpr Cp866Text kOutputPipeClosed{"Не записан выходной файл (канал закрыт)"};
// Editing in place: followed by the input's name, or by the directory where
// its new version would be written.
inline constexpr Cp866Text kInPlaceReadOnly{"Не изменяется файл только для чтения "};
inline constexpr Cp866Text kInPlaceNoNewFile{"Не создается новый файл в каталоге "};
inline constexpr Cp866Text kInPlaceNotReplaced{"Не заменен входной файл "};
inline constexpr Cp866Text kReadPastEnd{"err 1"};
// Reading a written-out block back (look-back into the output, the push-back
// stack's spilled blocks) failed.
inline constexpr Cp866Text kOutputReadBackFailed{"Не считался выходной файл"};
inline constexpr Cp866Text kSpillReadFailed{"Не считался временный файл"};

// The scratch output used when the output name is empty.
inline constexpr std::string_view kScratchName{"o.tmp"};

}  // namespace tev::stream_texts
