// The settings screen: a live sample of the dialog in the colours set, with
// every value labelled by its option.  Esc ends the run (a quiet Failure, exit 1).
#pragma once

namespace tev {

void ShowSettings();

}  // namespace tev
