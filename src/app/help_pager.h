// The help pager: the text appended to the program file behind "HeLp" and
// one separator byte, scrolled up from row 25 line by line, stopping at each
// form feed with a prompt where Esc ends the help.
//
// The lines and the prompt are drawn whatever option N says; the messages
// why no help can be shown go through StatusMessage.
#pragma once

#include <string>
#include <string_view>

namespace tev {

// The help of the running program file.
void ShowHelp();
// The help appended to the file at path (empty path: no program file).
void ShowHelpOf(const std::string& path);
// Pages the text that follows the marker and its separator.
void PageHelpText(std::string_view text);

}  // namespace tev
