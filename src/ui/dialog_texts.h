// The dialogs' program texts, in code page 866.
#pragma once

#include "base/cp866.h"

namespace tev::dialog_texts {

// The confirmation buttons; the trailing blanks belong to the labels (they
// widen the buttons and their clickable cells).
inline constexpr Cp866Text kChange{"Y менять"};
inline constexpr Cp866Text kKeep{"N не менять"};
inline constexpr Cp866Text kAlways{"+ всегда    "};
inline constexpr Cp866Text kNever{"- никогда      "};
static_assert(kChange.size == 8 && kKeep.size == 11 && kAlways.size == 12 && kNever.size == 15);

// No heap left for a dialog object (the fatal message box).
inline constexpr Cp866Text kNoMemory{"Не хватает памяти"};
// No heap left to save the screen under the confirmation display.
inline constexpr Cp866Text kNoMainMemory{"Не хватило основной памяти"};

}  // namespace tev::dialog_texts
