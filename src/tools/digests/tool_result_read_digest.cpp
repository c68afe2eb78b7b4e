#include "tools/digests/tool_result_read_digest.hpp"

#include <array>
#include <string_view>

#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "tools/digests/digest_texts.hpp"
#include "tools/digests/normalisers/compact_value.hpp"
#include "tools/digests/normalisers/followup_fields.hpp"
#include "tools/digests/normalisers/lineage_summary.hpp"

namespace ostrel::tools {
namespace {

constexpr std::size_t artifact_ref_max_chars = 120;
constexpr std::size_t pointer_max_chars = 160;
constexpr std::size_t excerpt_max_chars = 160;
constexpr std::size_t read_error_max_chars = 180;
constexpr std::size_t payload_preview_depth = 2;

constexpr std::array<std::string_view, 2> result_text_keys{"source_quality", "source_shape"};
constexpr std::array<std::string_view, 3> result_flag_keys{"json_pointer_supported", "truncated", "summary_only"};
constexpr std::array<std::string_view, 3> window_keys{"array_offset", "array_limit", "char_limit"};
constexpr std::array<std::string_view, 3> result_count_keys{"returned_items", "total_items", "total_chars"};

// The key of the preferred object when it holds the key at all (null
// included), else the same key of the other one.
const infra::Json* first_holder(const infra::Json& preferred, std::string_view preferred_key, const infra::Json& other,
                                std::string_view other_key) {
  if (infra::has_key(preferred, preferred_key)) return infra::json_member(preferred, preferred_key);
  return infra::json_member(other, other_key);
}

void write_read_cut(infra::Json& digest, std::string_view key, const std::optional<std::string>& text,
                    std::size_t max) {
  if (text) digest[std::string(key)] = infra::truncate_chars(*text, max);
}

}  // namespace

infra::Json build_tool_result_read_digest(const infra::Json& arguments, const infra::Json& result) {
  infra::Json digest = infra::Json::object();
  auto artifact_ref = infra::nonempty_text(first_holder(arguments, "artifact_ref", result, "artifact_ref"));
  digest["artifact_ref"] = artifact_ref ? infra::truncate_chars(*artifact_ref, artifact_ref_max_chars) : "?";
  digest["source"] = infra::nonempty_text(first_holder(result, "source", arguments, "source")).value_or("wire_result");
  for (auto key : result_text_keys)
    if (auto text = infra::nonempty_text_member(result, key)) digest[std::string(key)] = std::move(*text);
  for (auto key : result_flag_keys)
    if (auto flag = infra::bool_member(result, key)) digest[std::string(key)] = *flag;
  write_read_cut(digest, "json_pointer_applied",
            infra::nonempty_text(first_holder(result, "json_pointer_applied", arguments, "json_pointer")),
            pointer_max_chars);
  for (auto key : window_keys)
    if (auto count = infra::count_member(arguments, key)) digest[std::string(key)] = *count;
  for (auto key : result_count_keys)
    if (auto count = infra::count_member(result, key)) digest[std::string(key)] = *count;
  write_read_cut(digest, "error", infra::nonempty_text_member(result, "error"), read_error_max_chars);
  write_read_cut(digest, "excerpt_preview", infra::nonempty_text_member(result, "excerpt"), excerpt_max_chars);
  if (const auto* payload = non_null_member(result, "payload"))
    digest["payload_preview"] = compact_value_for_context(*payload, payload_preview_depth);
  insert_compact_followup_fields(digest, result, true);
  merge_lineage_summary_fields(digest, "tool_result_read", arguments, result);
  return digest;
}

}  // namespace ostrel::tools
