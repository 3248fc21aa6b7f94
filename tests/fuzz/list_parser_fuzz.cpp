// The replacement-list parser on arbitrary bytes.
//
// The bytes are a list file.  Loading it either attaches its rules, or ends
// with a list error (exit code 4) or the stream's "err 1" (exit code 1, a
// list ending inside a condition group); nothing else.  Either way the
// stream is closed afterwards and its scratch files are gone.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "rules/list_parser.h"
#include "rules/replacement_rule.h"
#include "stream/text_stream.h"

namespace {

using namespace tev;
using namespace tev::fuzz;

// The stream lists are read through, reused from input to input.
TextStream& Stream() {
  static TextStream stream;
  return stream;
}

// After a fatal end the stream is still open: close it as the next client
// would find it, dropping whatever a second failure reports.
void ResetStream() {
  try {
    Stream().Close();
  } catch (const Failure&) {
  }
  Stream().Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InWorkDirectory inWorkDirectory;
  WriteBytes("list.tev", data, size);
  RuleSet rules;
  try {
    LoadReplacementList("list.tev", ListOptions{}, Stream(), rules);
    TEV_FUZZ_CHECK(!Stream().IsOpen());
    TEV_FUZZ_CHECK(OpenScratchFiles() == 0 && OnlyNames({"list.tev"}));
  } catch (const Failure& failure) {
    TEV_FUZZ_CHECK(failure.code == kExitListError || failure.code == kExitFatal);
    ResetStream();
    TEV_FUZZ_CHECK(OpenScratchFiles() == 0 && OnlyNames({"list.tev"}));
  }
  return 0;
}
