// A small program of the console layer alone, for real-terminal tests:
//   keys   : prints each key code read with WaitKeyOrClick/GetKey on row 1
//            until "q", then ends with exit code 0 (255 on Ctrl-C).
//   colour : draws a cell in attribute 1Eh at column 5, row 3, waits a key.
//   utf8   : writes a UTF-8 text from column 5 of row 3, waits a key.
#include <string>
#include <string_view>

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "ui/messages.h"

using namespace tev;

namespace {

int Probe(int argc, char** argv) {
  InitScreen();
  InitMouse();
  std::string_view mode = argc > 1 ? argv[1] : "keys";
  Screen& screen = TheScreen();
  Keyboard& keyboard = TheKeyboard();
  if (mode == "colour") {
    screen.WriteAt("X", 3, 5, 0x1E);
    keyboard.GetKey();
    return 0;
  }
  if (mode == "utf8") {
    screen.WriteAt("«за\u0301мок» 中 é", 3, 5, 0x07, TextEncoding::kUtf8);
    keyboard.GetKey();
    return 0;
  }
  std::string log;
  for (;;) {
    std::uint8_t code = keyboard.mousePresent ? keyboard.WaitKeyOrClick() : keyboard.GetKey();
    if (code == 'q') break;
    if (code == 0) {
      log += "0:" + std::to_string(keyboard.GetKey()) + " ";
    } else if (code == kMouseClick) {
      log += "click:" + std::to_string(keyboard.mouseColumn) + "," +
             std::to_string(keyboard.mouseRow) + " ";
    } else {
      log += std::to_string(code) + " ";
    }
    screen.WriteAt(log, 1, 1, 0x07);
  }
  return 0;
}

}  // namespace

// Ctrl-C ends the probe as it ends the program (exit 255).
int main(int argc, char** argv) {
  int code = 0;
  try {
    code = Probe(argc, argv);
  } catch (const Failure& failure) {
    code = failure.code;
  }
  EndProgram(code);
}
