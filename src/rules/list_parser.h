// LoadReplacementList: reads one replacement-list file into the rules.
//
// The name is used as passed (the application has appended ".tev" where it
// lacked an extension); when it cannot be opened, or is empty, it is tried
// again behind the list directory.  Every error in the list throws its list
// error (Failure, exit 4); the function returns only when every rule of the
// list is attached, with the list file it read (which the run's output must
// never overwrite).  The list is read through stream, which is closed again
// afterwards; a large list's leading plain lines are also read by threads,
// from the stream's file at their offsets.
//
// Line ends: a list holding a CR anywhere ends its rule lines with CR LF
// (a bare LF is a character of the line).  A list holding no CR at all ends
// them with LF alone: an LF where a CR would begin the line end acts as CR
// LF; elsewhere (inside a search or replacement text) it is a character.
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
  // The encoding of the list: in UTF-8 the column of a list error counts
  // characters.
  TextEncoding encoding = TextEncoding::kCp866;
};

FileId LoadReplacementList(std::string_view name, const ListOptions& options,
                           TextStream& stream, RuleSet& rules);

}  // namespace tev
