#pragma once
// Where the data of a produced file or chart came from: declared upstream
// artifacts, or literals the agent typed into a script. Recorded as the
// summary's "provenance" for exec runs, chart scripts written with files and
// Python runs. Pure; never fails.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// Sets the summary's "provenance" when the call produced something; runs after
// the lineage fields are in the summary. `arguments` is null when there are none.
void add_result_provenance(infra::Json& summary, std::string_view tool_name, const infra::Json& arguments,
                           const infra::Json& result);

// Appends the trimmed text unless it is blank or already in the list.
void append_unique_string(std::vector<std::string>& list, std::string_view text);
// Sets the key to the trimmed text; an absent or blank text changes nothing.
void insert_optional_string_field(infra::Json& object, std::string_view key, const std::optional<std::string>& text);
// The trimmed, non-blank string elements of an array; empty for anything else.
std::vector<std::string> string_array_from_value(const infra::Json* value);

// The trimmed text ends in ".py", ignoring ASCII case.
bool looks_like_python_ref(std::string_view text);
// The script names a chart library and assigns literal data (markers anywhere, comments included).
bool looks_like_chart_script_literal(std::string_view content);
// One of the summary's three lineage lists is a non-empty array.
bool declared_lineage_present(const infra::Json* summary);

}  // namespace ostrel::tools
