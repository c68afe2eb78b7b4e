#include "tools/digests/local_tool_digests.hpp"

#include <array>
#include <string_view>

#include "infra/text/json_members.hpp"
#include "tools/digests/digest_texts.hpp"
#include "tools/digests/normalisers/followup_fields.hpp"
#include "tools/digests/normalisers/result_rows.hpp"
#include "tools/digests/normalisers/summary_additions.hpp"
#include "tools/digests/path_handle_digest.hpp"

namespace ostrel::tools {
namespace {

constexpr std::array<std::string_view, 5> files_preview_meta_keys{"lines", "count", "range", "total_matches",
                                                                  "truncated"};
constexpr std::array<std::string_view, 3> python_copied_keys{"success", "exit_code", "duration_ms"};

// The result's value of the key unchanged; JSON null when the key is missing.
infra::Json value_or_null(const infra::Json& result, std::string_view key) {
  const auto* value = infra::json_member(result, key);
  return value != nullptr ? *value : infra::Json(nullptr);
}

const char* failed_or_completed(const infra::Json& result) {
  return infra::has_key(result, "error") ? "failed" : "completed";
}

}  // namespace

infra::Json build_files_digest(const infra::Json& input, const infra::Json& result) {
  infra::Json preview_meta = infra::Json::object();
  for (auto key : files_preview_meta_keys) preview_meta[std::string(key)] = value_or_null(result, key);
  infra::Json digest{{"action", infra::text_member_or_empty(input, "action")},
                     {"path_ref", raw_text_of_either(input, "path_ref", "path")},
                     {"dest_ref", raw_text_of_either(input, "dest_ref", "dest")},
                     {"pattern", infra::text_member_or_empty(input, "pattern")},
                     {"matched_lines", first_u64(result).value_or(0)},
                     {"preview_meta", std::move(preview_meta)}};
  insert_path_handle_digest(digest, result);
  merge_summary_additions(digest, build_files_result_summary_additions(input, result));
  insert_compact_followup_fields(digest, result, false);
  return digest;
}

infra::Json build_python_digest(const infra::Json& input, const infra::Json& result) {
  infra::Json digest{{"action", infra::text_member_or_empty(input, "action")},
                     {"script_ref", raw_text_of_either(input, "script_ref", "script")},
                     {"cwd_ref", raw_text_of_either(input, "cwd_ref", "cwd")},
                     {"status", failed_or_completed(result)}};
  for (auto key : python_copied_keys) digest[std::string(key)] = value_or_null(result, key);
  insert_path_handle_digest(digest, result);
  insert_compact_followup_fields(digest, result, false);
  return digest;
}

infra::Json build_web_fetch_digest(const infra::Json& input, const infra::Json& result) {
  infra::Json digest{{"url", infra::text_member_or_empty(input, "url")},
                     {"status", failed_or_completed(result)},
                     {"file_path", raw_text_of_either(result, "file_path", "saved_to")}};
  insert_path_handle_digest(digest, result);
  merge_summary_additions(digest, build_web_fetch_result_summary_additions(result));
  insert_compact_followup_fields(digest, result, false);
  return digest;
}

}  // namespace ostrel::tools
