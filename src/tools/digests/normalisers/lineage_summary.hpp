#pragma once
// The lineage references of a result summary gathered under three fixed keys
// ("source_artifact_refs", "input_artifact_refs", "derived_from_refs") from the
// summary, the result and the call's arguments, with the references a result
// read or a materialisation implies, and "lineage_confidence" settled. The
// declared references and the confidence keep the lineage limits
// (tools/tool_lineage.hpp) however the model sent them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// `arguments` is the call's input (null when there is none).
void merge_lineage_summary_fields(infra::Json& summary, std::string_view tool_name, const infra::Json& arguments,
                                  const infra::Json& result);

// Writes the list as an array of strings when it is not empty and the key is absent.
void insert_lineage_refs_if_absent(infra::Json& object, std::string_view key, std::vector<std::string> refs);

// The trimmed text of `key` when `value` is an object holding non-empty text there.
std::optional<std::string> first_nonempty_string_from_value_object(const infra::Json* value, std::string_view key);

}  // namespace ostrel::tools
