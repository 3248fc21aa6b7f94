// The application's program texts, in code page 866.
#pragma once

#include "base/cp866.h"

namespace tev::texts {

inline constexpr Cp866Text kUsage{
    "Формат вызова: tev [ключи] [<входной файл> <выходной файл> <файл-список замен>]"};

// Options (written on standard output, followed by the value or key).
inline constexpr Cp866Text kBadColour{"Неправильный цвет "};
inline constexpr Cp866Text kBadTopMargin{"Недопустимый отступ сверху "};
inline constexpr Cp866Text kBadCodePrefix{"Неправильный префикс кода "};
inline constexpr Cp866Text kBadOption{"Неверный параметр - "};
inline constexpr Cp866Text kBadEncoding{"Неправильная кодировка "};
// A list named "-": lists are files (standard input is the input's alone).
inline constexpr Cp866Text kListFromStandardInput{"Список замен не читается со стандартного ввода"};

// A file in the other encoding than the run's (followed by its name).
inline constexpr Cp866Text kFileInUtf8{"Файл в UTF-8, а выполнение в CP866 (ключ /E=UTF8): "};
inline constexpr Cp866Text kFileNotInUtf8{"Файл не в UTF-8, а выполнение в UTF-8 (ключ /E=866): "};

// Settings in the program file, and the help behind it.
inline constexpr Cp866Text kSettingsOnce{"Параметры действуют один раз"};
// The per-user settings file cannot be written (followed by its name).
inline constexpr Cp866Text kUserSettingsNotWritten{"Не записан файл настроек "};
inline constexpr Cp866Text kSettingsNeedDos3{
    "Параметры действуют один раз. Для сохранения параметров нужен DOS 3.0 или выше"};
inline constexpr Cp866Text kHelpNeedsDos3{"Доступ к подсказке возможен только под DOS 3.0 или выше"};
inline constexpr Cp866Text kNoHelp{"Help пока не написан!"};
inline constexpr Cp866Text kHelpPrompt{"Прервать - Esc, продолжить - любая другая клавиша..."};

// The settings screen.
inline constexpr Cp866Text kShowLabel{"   Показ  /CD="};
inline constexpr Cp866Text kHighlightLabel{"     Выделение /CS="};
inline constexpr Cp866Text kShowAgainLabel{"    Показ  /CD="};
inline constexpr Cp866Text kQuestionLabel{"  Вопрос /CA="};
inline constexpr Cp866Text kWindowLabel{" Рамка и окно /CW="};
inline constexpr Cp866Text kButtonLabel{" Кнопка /CN="};
inline constexpr Cp866Text kCurrentButtonLabel{" Текущая кнопка /CC="};
inline constexpr Cp866Text kHotKeyLetter{"К"};
inline constexpr Cp866Text kHotKeyLabel{"Клавиша быстрого перехода /CH="};
inline constexpr Cp866Text kCodePrefixLabel{"Префикс кода //="};
inline constexpr Cp866Text kListDirectoryLabel{"/P="};
inline constexpr Cp866Text kTopMarginLabel{"Отступ сверху /UP="};
inline constexpr Cp866Text kSettingsPrompt{"Esc - выход, любая другая клавиша - продолжение"};

}  // namespace tev::texts
