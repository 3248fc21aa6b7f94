// Every message of the program, and the end of the process.
//
// Two channels: DOS character output (DosWrite, DosWriteLine) reaches the
// standard output and is always on; direct screen output (StatusMessage,
// BottomLine, ScrollMessage) draws on the screen and does nothing while
// screen messages are off (option N).  A Failure is shown by ShowFailure;
// the application ends the process with EndProgram.  Without a terminal
// the messages a run ends with also go to standard error (EndingMessage).
// Texts are CP866 unless an encoding says otherwise (texts of a UTF-8 run,
// file names).
#pragma once

#include <string_view>

#include "base/failure.h"
#include "base/text_encoding.h"

namespace tev {

// Direct screen messages on (the default) or off.
void SetScreenMessages(bool on);
bool ScreenMessagesOn();

// A Ctrl-C noticed during DOS character output ends the run (Failure, 255).
void DosWrite(std::string_view text, TextEncoding encoding = TextEncoding::kCp866);
void DosWriteLine(std::string_view text, TextEncoding encoding = TextEncoding::kCp866);

// Scrolls the screen up two rows and writes text at column 1 of row 24.
void StatusMessage(std::string_view text, TextEncoding encoding = TextEncoding::kCp866);
// Writes text at column 1 of row 25 and clears the rest of the row.
void BottomLine(std::string_view text);
// Writes text at the cursor, scrolls up one row, cursor to column 1, row 25.
void ScrollMessage(std::string_view text, TextEncoding encoding = TextEncoding::kCp866);

// Shows what the failure has to show (nothing for a quiet one); the
// message is cut at kMaxText characters.  Each of its lines is an ending
// message (EndingMessage).
void ShowFailure(const Failure& failure);

// A message the run ends with (a failure's, the fatal box's), as the screen
// shows it.  Without a terminal nobody sees the screen: with screen
// messages on, the message then also goes to standard error as a line
// (StandardErrorLine).  With a terminal it is only on the screen.
void EndingMessage(std::string_view text, TextEncoding encoding = TextEncoding::kCp866);

// The process ends with the code: the terminal is restored (console end
// steps), then the buffered DOS character output is written, so that a
// standard output nobody reads any more cannot keep the terminal from
// being restored.
[[noreturn]] void EndProgram(int code);

}  // namespace tev
