// The help pager: the text appended to the program file behind "HeLp" and
// one separator byte, scrolled up from row 25, stopping at form feeds.
#pragma once

namespace tev {

void ShowHelp();

}  // namespace tev
