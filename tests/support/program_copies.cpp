/*
 * Finishes a copy of the test host by running objcopy and the packer through the shell, and
 * locates the settings block in bytes already read. The packer is looked up beside the built
 * program, so both must share a directory.
 */
#include "support/program_copies.h"

namespace tev::test {
namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string BuildDirectory() {
  std::string program = ProgramPath();
  return program.substr(0, program.rfind('/'));
}

}  // namespace

std::string PackerPath() { return BuildDirectory() + "/tev_pack"; }

std::string CopyFinishedTestHost(const TempDir& dir, const std::string& name) {
  std::string stripped = dir / (name + ".stripped");
  std::string target = dir / name;
  int status = -1;
  // The steps are chained with &&, so status is 0 only when each succeeded.
  Shell("objcopy --strip-all " + Quoted(TestHostPath()) + " " + Quoted(stripped) + " && " +
            Quoted(PackerPath()) + " " + Quoted(stripped) + " " +
            Quoted(SourceDir() + "/help/tev-help.txt") + " " + Quoted(target) + " && rm " +
            Quoted(stripped),
        &status);
  return status == 0 ? target : std::string();
}

std::int64_t SettingsBlockOffset(const std::string& program) {
  std::size_t at = program.find(std::string("Init:"));
  return at == std::string::npos ? -1 : static_cast<std::int64_t>(at);
}

}  // namespace tev::test
