// The replacement list's program texts, in code page 866.
#pragma once

#include "base/cp866.h"

namespace tev::rule_texts {

inline constexpr Cp866Text kOpenFailed{"Ошибка открытия файла замен"};
inline constexpr Cp866Text kLastRuleBroken{"Ошибка в последней замене"};
inline constexpr Cp866Text kConditionError{"ошибка условия"};
inline constexpr Cp866Text kConditionVariableError{"ошибка переменной условия замены"};
inline constexpr Cp866Text kAutomatError{"programm error in automat body"};
inline constexpr Cp866Text kDuplicate{"Аргумент замены встретился дважды:"};
// Rule labels: "<list> строка <n>" for a rule ended by CR LF, "строка <n>"
// for one ended by the end of its file.
inline constexpr Cp866Text kLineInList{" строка "};
inline constexpr Cp866Text kLineAtEnd{"строка "};
// The place of an error inside a list: "<list> стр.<line> кол.<col> - ".
inline constexpr Cp866Text kLineLabel{" стр."};
inline constexpr Cp866Text kColumnLabel{" кол."};

}  // namespace tev::rule_texts
