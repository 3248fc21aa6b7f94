// The terminal layer: shows TheScreen() on the controlling terminal and
// feeds TheKeyboard() from it.
//
// With a terminal (/dev/tty opens and the program is in its foreground
// process group) the 80 by 25 screen is shown on the terminal's bottom 25
// rows, without an alternate screen: what the program drew stays after it
// ends, and the shell's prompt then starts on a line of its own below it.
// The terminal's earlier output is kept (terminal_mirror.h): it moves up
// into the scrollback before the program draws over it.  Whole-screen
// scrolls are real terminal scrolls.  A terminal shorter than the screen
// shows its bottom rows, or the rows a wait is on (KeepRowsInView); a
// resize draws everything anew.  Cells are shown in the locale's codeset
// (glyph_encoder.h): as UTF-8 under a UTF-8 or the C/POSIX locale, as CP866
// bytes under a CP866 one, converted by iconv under any other.  Typed keys
// are decoded as UTF-8 under a UTF-8 locale only.  From InitScreen to the
// end the terminal is in non-canonical mode without echo; every way out
// (normal end, fatal error, Ctrl-Break, SIGTERM, SIGHUP, SIGQUIT, which
// ends as SIGTERM) restores it, without blocking on a stopped terminal.
// Ctrl-Z restores it before the program stops; on SIGCONT key mode is set
// again and the screen drawn anew.  Without a terminal the screen lives in
// memory only.
#pragma once

#include <string_view>

#include "base/text_encoding.h"

namespace tev {

// Start-up: determines the terminal, the initial cursor and attribute, puts
// the terminal into key mode, installs the Ctrl-Break and signal watches.
void InitScreen();
// Start-up of a run that shows no screen and reads no key (the help or the
// version on standard output): only the locale's codeset is taken, for DOS
// character output and standard error lines, and a standard output whose
// reader has gone is not fatal.  The terminal is left alone.
void InitPlainOutput();
// Start-up: with a terminal the mouse is present (clicks while a key or click
// is awaited).
void InitMouse();

// True when a terminal is attached (keys can be typed, the screen is shown).
bool HaveTerminal();

// While the program waits on screen rows top to bottom (a dialog), a
// terminal shorter than the screen shows them; top 0: no such rows.
void KeepRowsInView(int top, int bottom);

// Sends the changed cells and the cursor to the terminal (no-op without one).
void PresentScreen();

// The console end steps: shows the final screen, restores the terminal's
// mode, colours, cursor and mouse reporting.  Safe to call more than once.
void EndConsole();

// Restores the terminal's mode, colours, cursor and mouse reporting at once,
// without drawing and without allocating: for endings that cannot do more
// (async-signal-safe).
void RestoreTerminalNow();

// DOS character output: through the screen as a teletype when standard
// output is the terminal, else to standard output: a CP866 text converted
// to UTF-8 under a UTF-8 locale, a UTF-8 text as it is; under any other
// locale (the C locale too) the bytes unchanged.  FlushDosOutput writes out
// what is buffered.
void DosOutput(std::string_view bytes, TextEncoding encoding = TextEncoding::kCp866);
void FlushDosOutput();
// True when DOS character output goes through the screen (standard output
// is the terminal the screen is shown on).
bool DosOutputGoesToScreen();
// From now on DOS character output that does not go through the screen is
// written to standard error instead of standard output (which is the run's
// output file).
void MoveDosOutputToStandardError();

// A line on standard error, for a message the screen shows where no
// terminal shows the screen: the text without its trailing blanks, in the
// codeset the terminal's cells would take (GlyphEncoder::AppendText), then
// "\n".  The DOS output buffered so far is written first, so that lines
// keep their order where both outputs meet.
void StandardErrorLine(std::string_view text, TextEncoding encoding = TextEncoding::kCp866);

}  // namespace tev
