// The driver's program texts, in code page 866.
#pragma once

#include "console/cp866.h"

namespace tev::texts {

inline constexpr Cp866Text kUsage{
    "Формат вызова: tev [ключи] [<входной файл> <выходной файл> <файл-список замен>]"};
inline constexpr Cp866Text kAborted{"Выполнение прервано"};
inline constexpr Cp866Text kOutOfMemory{"Не хватает памяти для списка замен"};
inline constexpr Cp866Text kLineLabel{" стр."};
inline constexpr Cp866Text kColumnLabel{" кол."};

}  // namespace tev::texts
