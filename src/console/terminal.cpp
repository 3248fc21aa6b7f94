// Placeholder: the terminal layer is being written.
#include "console/terminal.h"

#include <unistd.h>

namespace tev {
void InitScreen() {}
void InitMouse() {}
bool HaveTerminal() { return false; }
bool Utf8Locale() { return false; }
void PresentScreen() {}
void EndConsole() {}
void DosOutput(std::string_view bytes) { (void)!write(1, bytes.data(), bytes.size()); }
void FlushDosOutput() {}
void SetSignalCleanup(SignalCleanup) {}
}  // namespace tev
