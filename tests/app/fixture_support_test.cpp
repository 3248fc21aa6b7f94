// The fixture shared by the in-process application tests (app_fixture.h).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "console/terminal.h"
#include "app_fixture.h"
#include "support/process.h"
#include "ui/messages.h"

namespace tev::test {

void AppTest::SetUp() {
  // TearDown restores this copy; tests also use it as the start-up state.
  initialSettings_ = TheSettings();
  SetScreenMessages(true);
  TheScreen().Reset(1, kScreenRows);
  TheKeyboard().Clear();
  TheKeyboard().SetSource(&scriptedKeys);
}

void AppTest::TearDown() {
  TheSettings() = initialSettings_;
  SetScreenMessages(true);
  TheKeyboard().Clear();
  // The scripted keys belong to the fixture, so the keyboard must let go of them before the
  // fixture is destroyed.
  TheKeyboard().SetSource(nullptr);
}

void AppTest::StartCapture() {
  // Text still buffered from before must go to the old fd 1, or it would turn up in the capture.
  FlushDosOutput();
  std::fflush(stdout);
  capturePath_ = std::string(P_tmpdir) + "/tev-app-out-" + std::to_string(getpid());
  int fd = open(capturePath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  savedStdout_ = dup(1);
  dup2(fd, 1);
  close(fd);
}

std::string AppTest::EndCapture() {
  // Both buffers are emptied while fd 1 is still the file; after the dup2 the rest would miss it.
  FlushDosOutput();
  std::fflush(stdout);
  dup2(savedStdout_, 1);
  close(savedStdout_);
  std::string out = ReadFile(capturePath_);
  unlink(capturePath_.c_str());
  return out;
}

std::string AppTest::Cells(int row, int column, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text.push_back(static_cast<char>(TheScreen().At(column + i, row).ch));
  return text;
}

}  // namespace tev::test
