/*
 * Serves slices of stored tool results. The executor turns JSON arguments into a request, the
 * reader resolves it against the artifact folder, and the output record goes back as a JSON
 * object. A read takes the manifest and the exact read plan first, may redirect to another
 * artifact, and only then loads the source and cuts it by pointer, array window and character
 * limit, in that order. The chain of visited references is the only state carried across
 * redirects, and it lasts for one call. Bad arguments become the call's error; failures inside the
 * read go into the output.
 */
#include "tools/tool_result_read/tool_result_read.hpp"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "tools/tool_result_read/artifact_read_plan.hpp"
#include "tools/tool_result_read/read_payload_kind.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "tools/tool_results/json_pointer.hpp"
#include "tools/tool_results/source_characteristics.hpp"
#include "tools/tool_results/value_excerpt.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// The artifacts a read has passed through, in order, redirects included.
using ReadChain = std::vector<std::string>;

// The summary test comes first, so a derived summary points to the exact plan even where it would
// accept a pointer.
std::string read_hint(ToolResultRawSource source, const ToolResultSourceCharacteristics& traits) {
  const std::string_view name = infra::enum_name(source);
  if (traits.raw_source_quality == ToolResultSourceQuality::derived_summary)
    return fmt::format(
        "This {} source is only a derived summary. Follow the exact_read_plan to rehydrate an exact source before "
        "drawing full-content conclusions.",
        name);
  if (traits.json_pointer_supported)
    return fmt::format(
        "Use json_pointer against {} for exact nested fields; add char_limit when you want a bounded excerpt.", name);
  return fmt::format("This {} source is text-like ({}). Omit json_pointer and use char_limit for exact excerpts.", name,
                     infra::enum_name(traits.raw_shape));
}

// Quality and shape keep their defaults, since no value was loaded to judge them by. The pointer
// is echoed exactly as asked, untrimmed.
ToolResultReadOutput failed_read(const ToolResultReadRequest& request, std::string error) {
  ToolResultReadOutput output{.artifact_ref = request.artifact_ref, .source = request.source};
  output.error = std::move(error);
  output.json_pointer_applied = request.json_pointer;
  return output;
}

// The limits of a redirected read: a character limit asked for replaces the
// plan's limits; else an array limit asked for keeps the plan's character limit.
ToolResultReadRequest redirected_request(const ToolResultReadRequest& request,
                                         const ToolResultPreferredReadRequest& plan) {
  // Source and pointer come from the plan and replace the caller's, while the offset is the
  // caller's in every branch. Offset 20 and array limit 5 against a plan with character limit 4000
  // read as 20, 5 and 4000.
  ToolResultReadRequest target{.artifact_ref = std::string(infra::trim_whitespace(plan.artifact_ref)),
                               .source = plan.source,
                               .json_pointer = plan.json_pointer,
                               .array_offset = request.array_offset};
  // A limit of 0 counts as not asked for here, so two zeros fall through to the plan's limits.
  if (request.char_limit.value_or(0) > 0) {
    // The array limit stays unset in this branch, so the window runs from the offset to the end
    // before the excerpt is cut.
    target.char_limit = request.char_limit;
  } else if (request.array_limit.value_or(0) > 0) {
    target.array_limit = request.array_limit;
    target.char_limit = plan.char_limit;
  } else {
    target.array_limit = plan.array_limit;
    target.char_limit = plan.char_limit;
  }
  return target;
}

// A chain of a, b with next a gives "a -> b -> a".
std::string chain_text(const ReadChain& chain, std::string_view next) {
  std::string text;
  for (const std::string& ref : chain) text += ref + " -> ";
  return text + std::string(next);
}

// Calls itself once per redirect. Each call adds its reference to `chain` and a target already
// there ends the read, so the depth cannot exceed the number of distinct artifacts.
ToolResultReadOutput read_in_chain(const runtime::ToolSessionState& session, const ToolResultReadRequest& request,
                                   ReadChain& chain) {
  // Stored trimmed because redirect targets are trimmed before they are looked up in the chain.
  chain.push_back(std::string(infra::trim_whitespace(request.artifact_ref)));
  auto manifest = load_tool_result_manifest(session, request.artifact_ref);
  if (!manifest) return failed_read(request, std::move(manifest.error()));
  // Fetched before the source is loaded, so an output for a source that fails to load still
  // carries the plan.
  auto plan = resolve_exact_read_plan_for_artifact(session, request.artifact_ref);

  // Only a result stored by this tool itself is followed to its target. For other artifacts the
  // plan is just reported in the output.
  if (plan && infra::ascii_lowercase(manifest->tool_name) == "tool_result_read") {
    const std::string_view target = infra::trim_whitespace(plan->artifact_ref);
    // A plan that names this same artifact means reading it here. Without that test it would be
    // reported as a loop, as its own reference is already in the chain.
    if (!target.empty() && target != infra::trim_whitespace(request.artifact_ref)) {
      if (std::ranges::find(chain, target) != chain.end()) {
        auto output = failed_read(request, "READ_BACK_REDIRECT_LOOP: " + chain_text(chain, target));
        output.exact_read_plan = std::move(plan);
        return output;
      }
      // The output comes back unchanged from the inner read, so its `artifact_ref` and `source`
      // are those of the target, not of the first request.
      return read_in_chain(session, redirected_request(request, *plan), chain);
    }
  }

  auto loaded = load_tool_result_source(session, request.artifact_ref, request.source);
  if (!loaded) {
    auto output = failed_read(request, std::move(loaded.error()));
    output.exact_read_plan = std::move(plan);
    return output;
  }
  // The loaded value is the read's own: what is returned of it is moved out,
  // so a large stored result is held once.
  Json& value = *loaded;
  const auto kind = read_payload_kind(request.source, manifest->primary_payload_kind, value);
  const auto traits = resolve_source_characteristics(request.source, value, kind);

  ToolResultReadOutput output{.artifact_ref = request.artifact_ref,
                              .source = request.source,
                              .source_quality = traits.raw_source_quality,
                              .source_shape = traits.raw_shape,
                              .json_pointer_supported = traits.json_pointer_supported};
  output.summary_only = traits.raw_source_quality == ToolResultSourceQuality::derived_summary;
  output.preferred_followup = read_hint(request.source, traits);
  output.exact_read_plan = std::move(plan);
  output.json_pointer_applied = request.json_pointer;

  // Points into `value` or, after the array step, at `window`. `window` is declared outside the
  // block that fills it so that the pointer stays valid to the end.
  Json* selected = &value;
  const std::string_view pointer =
      request.json_pointer ? infra::trim_whitespace(*request.json_pointer) : std::string_view();
  // A blank pointer selects the whole value.
  if (!pointer.empty()) {
    output.json_pointer_applied = std::string(pointer);
    // The first failing test gives the error. The last one also assigns `selected`, which is null
    // when nothing matches, so the return below must come before any use of it.
    if (request.source == ToolResultRawSource::primary_payload && kind != McpPrimaryPayloadKind::structured)
      output.error = "PRIMARY_PAYLOAD_NOT_STRUCTURED";
    else if (!traits.json_pointer_supported)
      output.error = "JSON_POINTER_UNSUPPORTED_FOR_SOURCE_SHAPE";
    else if (!(selected = resolve_json_pointer(value, pointer)))
      output.error = "JSON_POINTER_NOT_FOUND";
    if (output.error) return output;
  }

  Json window;
  if (selected->is_array()) {
    const std::size_t n = selected->size();
    // The offset is clamped to `n` first, so `n - offset` cannot wrap. With 10 items, offset 8 and
    // limit 5 return 2 items; offset 50 becomes 10 and returns an empty array, with `total_items`
    // still 10.
    const std::size_t offset = std::min<std::uint64_t>(request.array_offset.value_or(0), n);
    const std::size_t limit = std::min<std::uint64_t>(request.array_limit.value_or(n - offset), n - offset);
    window = Json::array();
    // Moving leaves emptied elements behind in the loaded value, which is not read again after
    // this point.
    for (std::size_t i = offset; i < offset + limit; ++i) window.push_back(std::move((*selected)[i]));
    output.total_items = n;
    output.returned_items = limit;
    selected = &window;
  }

  // A character limit of 0 means no limit, and the selected value is returned whole.
  if (request.char_limit.value_or(0) > 0) {
    auto excerpt = value_excerpt(*selected, *request.char_limit);
    output.excerpt = std::move(excerpt.excerpt);
    output.payload = std::move(excerpt.payload);
    output.truncated = excerpt.truncated;
    output.total_chars = excerpt.total_chars;
  } else {
    // Counted before the move, which leaves `selected` emptied. The count covers the pointed-to
    // value or the window, not the whole source.
    output.total_chars = infra::json_compact_chars(*selected);
    output.payload = std::move(*selected);
  }
  return output;
}

// "+12" gives 12, while "-1", "++1" and "1e3" fail the digit test. After that test the only error
// left to the conversion is overflow, as for 18446744073709551616, which also gives none.
std::optional<std::uint64_t> decimal_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t count = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return count;
}

}  // namespace

ToolResultReadOutput resolve_tool_result_read(const runtime::ToolSessionState& session,
                                              const ToolResultReadRequest& request) {
  ReadChain chain;
  return read_in_chain(session, request, chain);
}

infra::OrderedJson write_tool_result_read_output(const ToolResultReadOutput& output) {
  return infra::write_record(output);
}

std::expected<std::optional<std::uint64_t>, std::string> parse_optional_positive_usize(const Json& input,
                                                                                       std::string_view name) {
  // Input that is not an object is treated like one without the key.
  if (!input.is_object()) return std::nullopt;
  auto found = input.find(name);
  if (found == input.end()) return std::nullopt;
  const Json& value = *found;
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Catches non-negative values held as signed integers. Negative numbers and fractions such as
  // 3.5 fall through to the error.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  if (value.is_string()) {
    const std::string_view trimmed = infra::trim_whitespace(value.get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    if (auto count = decimal_count(trimmed)) return count;
  }
  // A key that is present with JSON null also ends here; only a missing key or a blank string
  // counts as not given.
  return std::unexpected(fmt::format("tool_result_read field '{}' must be a positive integer", name));
}

std::expected<Json, std::string> tool_tool_result_read(const runtime::ToolSessionState& session, Json input) {
  auto artifact_ref = infra::nonempty_text_member(input, "artifact_ref");
  if (!artifact_ref) return std::unexpected(std::string("tool_result_read requires a non-empty artifact_ref"));

  ToolResultReadRequest request{.artifact_ref = std::move(*artifact_ref)};
  if (auto source = infra::nonempty_text_member(input, "source")) {
    if (*source == "wire_result") request.source = ToolResultRawSource::wire_result;
    else if (*source == "primary_payload") request.source = ToolResultRawSource::primary_payload;
    else
      return std::unexpected(
          fmt::format("tool_result_read source must be 'wire_result' or 'primary_payload', got '{}'", *source));
  } else {
    // With no source given, the manifest decides. A failed load here is the call's error, whereas
    // with an explicit source the same failure is reported inside the output.
    auto manifest = load_tool_result_manifest(session, request.artifact_ref);
    if (!manifest) return std::unexpected("tool_result_read failed to load artifact: " + manifest.error());
    const bool primary = manifest->primary_payload_present ||
                         manifest->preferred_read_source == ToolResultRawSource::primary_payload;
    request.source = primary ? ToolResultRawSource::primary_payload : ToolResultRawSource::wire_result;
  }
  request.json_pointer = infra::nonempty_text_member(input, "json_pointer");

  // Each pair holds the address of a request field, so a parsed count lands directly in the
  // request. The first bad count ends the call before the read starts.
  for (auto [name, count] : {std::pair{"array_offset", &request.array_offset},
                             std::pair{"array_limit", &request.array_limit}, std::pair{"char_limit", &request.char_limit}}) {
    auto parsed = parse_optional_positive_usize(input, name);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    *count = *parsed;
  }

  // Converted value to value, not through text: a stored value nested as deep
  // as the reader allows stays readable one level further down, and writing
  // the record cannot fail, so there is no serialisation failure to report.
  // The payload is moved in after the record is written, never copied.
  ToolResultReadOutput output = resolve_tool_result_read(session, request);
  // Taking the payload out leaves the field empty, so the record is written without that key.
  std::optional<Json> payload = std::exchange(output.payload, std::nullopt);
  Json written(write_tool_result_read_output(output));
  // The key is added only when there is a payload, so a failed read has none.
  if (payload) written["payload"] = std::move(*payload);
  return written;
}

}  // namespace ostrel::tools
