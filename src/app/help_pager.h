// The help of the program file: the text behind "HeLp" and one separator
// byte, up to the NUL byte that ends it or the end of the window the
// program file's tail is read into, whichever comes first (the build puts
// it into a section of its own, which other ELF data may follow; a program
// file with the help at its very end has no NUL byte behind it).
//
// The pager scrolls it up from row 25 line by line, stopping at each form
// feed with a prompt where Esc ends the help.  Its lines and the prompt are
// drawn whatever option N says; the messages why no help can be shown go
// through StatusMessage.  PrintHelpOf writes the text on standard output
// instead, without its page breaks.
#pragma once

#include <string>
#include <string_view>

namespace tev {

// The help of the running program file.
void ShowHelp();
// The help in the file at path (empty path: no program file).
void ShowHelpOf(const std::string& path);
// Pages the text that follows the marker and its separator.
void PageHelpText(std::string_view text);

// The help in the file at path as DOS character output, form feeds left
// out; false when there is none, after the message why on standard error.
bool PrintHelpOf(const std::string& path);

}  // namespace tev
