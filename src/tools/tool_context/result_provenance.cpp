/*
 * Records how a produced file or chart relates to its inputs, as far as the call, its result and
 * the summary declare them. add_result_provenance picks one of three builders by tool name and
 * action; a builder returns its parts, or nothing when the call does not qualify. The parts are
 * then joined into one object in which empty groups are left out. The lineage lists are read from
 * the summary, so they must be merged in beforehand, or an exec or Python run with declared
 * sources would be marked undeclared.
 */
#include "tools/tool_context/result_provenance.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "tools/digests/digest_texts.hpp"
#include "tools/digests/normalisers/lineage_summary.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// Serves both the test for declared lineage and the copy into "upstream_sources", so a key added
// here takes effect in both.
constexpr std::array<std::string_view, 3> lineage_keys{"source_artifact_refs", "input_artifact_refs", "derived_from_refs"};

bool contains_any(std::string_view text, std::initializer_list<std::string_view> markers) {
  return std::ranges::any_of(markers, [&](std::string_view marker) { return text.find(marker) != std::string_view::npos; });
}

// The first of `total_outputs` and `outputs` that is a count decides, a 0 included.
bool produced_outputs(const Json& summary) {
  // With "total_outputs" 0 and "outputs" 3 the answer is false, because the zero is a count and
  // "outputs" is not read.
  auto count = infra::whole_number_member(summary, "total_outputs");
  if (!count) count = infra::whole_number_member(summary, "outputs");
  return count.value_or(0) > 0;
}

// The result's action is used only when the arguments give none. Lower-casing lets the caller
// compare with plain words, so "Run" matches "run".
std::optional<std::string> call_action(const Json& arguments, const Json& result) {
  auto action = first_nonempty_string_from_value_object(&arguments, "action");
  if (!action) action = first_nonempty_string_from_value_object(&result, "action");
  if (!action) return std::nullopt;
  return infra::ascii_lowercase(*action);
}

// The raw name compared whole, ignoring ASCII case.
bool tool_is(std::string_view tool_name, std::string_view name) { return infra::equals_ignore_ascii_case(tool_name, name); }

// What a builder hands back. The groups stay apart until add_result_provenance joins them, which
// lets it drop the empty ones; members that belong at the top level go straight into provenance.
struct ProvenanceParts {
  Json provenance = Json::object();
  Json direct_inputs = Json::object();
  Json generated_refs = Json::object();
  std::vector<std::string> limitations;
};

void mark_undeclared(ProvenanceParts& parts) {
  parts.provenance["data_binding"] = "undeclared";
  append_unique_string(parts.limitations, "no_declared_structured_input");
}

std::optional<ProvenanceParts> exec_run(const Json& summary, const Json& arguments) {
  // Either sign is enough: a count of 0 with "output_paths" of ["a.csv"] still qualifies, while a
  // command that left no trace of output gets no provenance.
  if (!produced_outputs(summary) && string_array_from_value(infra::json_member(summary, "output_paths")).empty())
    return std::nullopt;
  ProvenanceParts parts;
  parts.provenance["generated_by"] = "exec.run";
  insert_optional_string_field(parts.direct_inputs, "command", first_nonempty_string_from_value_object(&arguments, "command"));
  if (!declared_lineage_present(&summary)) mark_undeclared(parts);
  return parts;
}

std::optional<ProvenanceParts> files_write(const Json& arguments, const Json& result) {
  auto script_ref = first_nonempty_string_from_value_object(&arguments, "path_ref");
  if (!script_ref) script_ref = first_nonempty_string_from_value_object(&result, "display_ref");
  if (!script_ref) script_ref = first_nonempty_string_from_value_object(&result, "path");
  if (!script_ref) return std::nullopt;
  const auto* content = infra::json_member(arguments, "content");
  // Both branches are views: a ternary of a string and "" would make a
  // temporary string and leave the view dangling.
  const std::string_view script = content != nullptr && content->is_string()
                                      ? std::string_view(content->get_ref<const std::string&>())
                                      : std::string_view();
  // Both tests must pass, so only a chart script with typed-in data is recorded. Missing or
  // non-text content became an empty view above, which holds no marker and fails here.
  if (!looks_like_python_ref(*script_ref) || !looks_like_chart_script_literal(script)) return std::nullopt;

  ProvenanceParts parts;
  parts.provenance["generated_by"] = "files.write";
  // The reference is stored as "path_ref" even when it came from the result's "display_ref" or
  // "path".
  insert_optional_string_field(parts.direct_inputs, "path_ref", script_ref);
  parts.direct_inputs["input_kind"] = "inline_content";
  parts.provenance["data_binding"] = "script_literal";
  append_unique_string(parts.limitations, "no_declared_structured_input");
  append_unique_string(parts.limitations, "script_contains_literal_chart_data");
  return parts;
}

std::optional<ProvenanceParts> python_run(const Json& summary, const Json& arguments, const Json& result) {
  // Image references alone qualify a run that reports no output count. The same trimmed list is
  // stored below under the generated references.
  const auto image_refs = string_array_from_value(infra::json_member(summary, "image_refs"));
  if (!produced_outputs(summary) && image_refs.empty()) return std::nullopt;

  ProvenanceParts parts;
  parts.provenance["generated_by"] = "python.run";
  // The script named in the call wins over the one the result reports; if neither names one, the
  // field is left out.
  auto script_ref = first_nonempty_string_from_value_object(&arguments, "script_ref");
  if (!script_ref) script_ref = first_nonempty_string_from_value_object(&result, "script_ref");
  insert_optional_string_field(parts.direct_inputs, "script_ref", script_ref);
  insert_optional_string_field(parts.direct_inputs, "output_dir_ref",
                               first_nonempty_string_from_value_object(&arguments, "output_dir_ref"));
  insert_optional_string_field(parts.generated_refs, "first_image_ref",
                               first_nonempty_string_from_value_object(&summary, "first_image_ref"));
  if (!image_refs.empty()) parts.generated_refs["image_refs"] = image_refs;
  if (!declared_lineage_present(&summary)) mark_undeclared(parts);
  return parts;
}

}  // namespace

void append_unique_string(std::vector<std::string>& list, std::string_view text) {
  const auto trimmed = infra::trim_whitespace(text);
  // The comparison is exact and follows trimming, so " a" is dropped when "a" is in the list, but
  // "A" is added.
  if (trimmed.empty() || std::ranges::find(list, trimmed) != list.end()) return;
  list.emplace_back(trimmed);
}

void insert_optional_string_field(Json& object, std::string_view key, const std::optional<std::string>& text) {
  if (!text) return;
  const auto trimmed = infra::trim_whitespace(*text);
  if (trimmed.empty()) return;
  object[std::string(key)] = std::string(trimmed);
}

std::vector<std::string> string_array_from_value(const Json* value) {
  std::vector<std::string> list;
  if (value == nullptr || !value->is_array()) return list;
  // Order and duplicates are kept: ["a ", 3, "", "a"] gives ["a", "a"].
  for (const auto& element : *value)
    if (element.is_string())
      if (auto trimmed = infra::trim_whitespace(element.get_ref<const std::string&>()); !trimmed.empty())
        list.emplace_back(trimmed);
  return list;
}

bool looks_like_python_ref(std::string_view text) {
  return infra::ascii_lowercase(infra::trim_whitespace(text)).ends_with(".py");
}

bool looks_like_chart_script_literal(std::string_view content) {
  // The text is lower-cased once, so the markers below must be written in lower case, as
  // "celltext=" is. One marker from each group is needed: "plt.bar(x, y)" together with "y = [3,
  // 5]" passes, while "plt.plot(x)" alone does not.
  const auto lowered = infra::ascii_lowercase(content);
  return contains_any(lowered, {"matplotlib", "plt.", "seaborn", "plotly"}) &&
         contains_any(lowered, {"= [", "=[", "np.array([", "celltext="});
}

bool declared_lineage_present(const Json* summary) {
  if (summary == nullptr) return false;
  return std::ranges::any_of(lineage_keys, [&](std::string_view key) {
    const auto* refs = infra::json_member(*summary, key);
    return refs != nullptr && refs->is_array() && !refs->empty();
  });
}

void add_result_provenance(Json& summary, std::string_view tool_name, const Json& arguments, const Json& result) {
  // An existing member stays whatever its value, so provenance carried over from an earlier
  // summary survives a rebuild.
  if (summary.contains("provenance")) return;
  const auto action = call_action(arguments, result);
  if (!action) return;

  std::optional<ProvenanceParts> parts;
  // Names are compared whole, so a longer alias that merely contains "exec" matches no branch and
  // the summary stays unchanged.
  if (tool_is(tool_name, "exec") && *action == "run") parts = exec_run(summary, arguments);
  else if (tool_is(tool_name, "files") && *action == "write") parts = files_write(arguments, result);
  else if (tool_is(tool_name, "python") && *action == "run") parts = python_run(summary, arguments, result);
  if (!parts) return;

  // This reference points into parts, which must therefore live until the final move into the
  // summary.
  Json& provenance = parts->provenance;
  if (!parts->direct_inputs.empty()) provenance["direct_inputs"] = std::move(parts->direct_inputs);
  if (!parts->generated_refs.empty()) provenance["generated_refs"] = std::move(parts->generated_refs);
  Json upstream = Json::object();
  // Sources are grouped under the list they came from, as in {"input_artifact_refs": ["a"]}; a
  // list without a usable string adds no key.
  for (auto key : lineage_keys)
    if (auto refs = string_array_from_value(infra::json_member(summary, key)); !refs.empty())
      upstream[std::string(key)] = refs;
  if (!upstream.empty()) provenance["upstream_sources"] = std::move(upstream);
  if (!parts->limitations.empty()) provenance["limitations"] = parts->limitations;
  summary["provenance"] = std::move(provenance);
}

}  // namespace ostrel::tools
