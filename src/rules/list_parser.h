// LoadReplacementList: reads one replacement-list file into the rules.
//
// The name is used as passed (the application has appended ".tev" where it
// lacked an extension); when it cannot be opened, or is empty, it is tried
// again behind the list directory.  Every error in the list throws its list
// error (Failure, exit 4); the function returns only when every rule of the
// list is attached, with the list file it read (which the run's output must
// never overwrite).  The list is read through stream, which is closed again
// afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text_encoding.h"
#include "rules/replacement_rule.h"
#include "stream/text_stream.h"

namespace tev {

// The settings a list is read with.
struct ListOptions {
  std::uint8_t codePrefix = '\'';  // starts a character given by two hex digits
  std::string directory;           // tried when the name alone cannot be opened
  // In UTF-8 the columns of list errors count characters.
  TextEncoding encoding = TextEncoding::kCp866;
};

FileId LoadReplacementList(std::string_view name, const ListOptions& options,
                           TextStream& stream, RuleSet& rules);

}  // namespace tev
