// In-process application tests: the settings block, the screen messages,
// the screen and the keyboard are put back to their start-up state around
// each test, and standard output can be captured.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "console/keyboard.h"
#include "console/screen.h"
#include "app/run_state.h"
#include "app/settings.h"
#include "support/scripted_keys.h"
#include "ui/messages.h"

namespace tev::test {

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // DOS character output written while fn runs (fd 1 goes to a file).
  template <typename Fn>
  std::string CaptureOutput(Fn fn) {
    StartCapture();
    fn();
    return EndCapture();
  }

  // The characters of a row from column on, count cells.
  static std::string Cells(int row, int column, int count);
  // A row's characters, trailing blanks cut.
  static std::string Row(int row) {
    std::string text(TheScreen().RowText(row));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  SettingsBlock initialSettings_{};
  RunState state_;            // the run state options are applied to
  ScriptedKeys scriptedKeys;  // the keys the keyboard reads

 private:
  void StartCapture();
  std::string EndCapture();
  int savedStdout_ = -1;
  std::string capturePath_;
};

}  // namespace tev::test
