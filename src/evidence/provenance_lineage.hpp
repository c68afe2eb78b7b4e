#pragma once
// Whether a tool-result summary line shows that an output was derived from
// recorded data: one of its lineage keys (source, input, upstream, lineage
// and derived-from references) is assigned a stored artifact, a session data
// folder or a data file. And the note an answer carries when no line does.
// Pure functions.
#include <optional>
#include <string>
#include <string_view>

#include "evidence/appendix_language.hpp"

namespace ostrel::evidence {

// The value of `key=` (else `key:`) in the line, ASCII case ignored: the key
// must start the line or follow white space, ',', ';', '[' or '|'; the value
// runs to white space, ';', ']' or '|', without quotes, brackets, commas and
// backticks at its ends. A blank value is passed over for the next occurrence.
std::optional<std::string_view> provenance_assignment_value(std::string_view line, std::string_view key);

// An artifact, a session output, download or data path, a tool reference or
// a data file name; "null" and "none" are not.
bool looks_like_data_lineage_ref(std::string_view value);

bool provenance_line_has_derived_artifact_lineage(std::string_view line);

// The source verification note, with the sentence on keeping evidence lanes
// apart when the answer's evidence is mixed and crosses lanes.
std::string localized_source_integrity_note(AppendixLanguage language, bool mixed, bool cross_lane);

}  // namespace ostrel::evidence
