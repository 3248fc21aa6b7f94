// The text stream's messages, in code page 866.  Each ends the program
// through FatalError (exit code 1).
#pragma once

#include "base/cp866.h"

namespace tev::stream_texts {

inline constexpr Cp866Text kInputReadFailed{"Не считался входной файл"};
inline constexpr Cp866Text kOutputWriteFailed{"Не записан выходной файл (нет места?)"};
// Followed directly by the spill file's name.
inline constexpr Cp866Text kSpillNotCreated{"Не создается временный файл"};
inline constexpr Cp866Text kSpillWriteFailed{"Ошибка записи во временный файл"};
// Followed by the output file's name.
inline constexpr Cp866Text kOutputNotOpened{"Не открывается выходной файл "};
inline constexpr Cp866Text kReadPastEnd{"err 1"};
// Reading a written-out block back (look-back into the output, the push-back
// stack's spilled blocks) failed.
inline constexpr Cp866Text kOutputReadBackFailed{"Не считался выходной файл"};
inline constexpr Cp866Text kSpillReadFailed{"Не считался временный файл"};

// The scratch output used when the output name is empty.
inline constexpr std::string_view kScratchName{"o.tmp"};

}  // namespace tev::stream_texts
