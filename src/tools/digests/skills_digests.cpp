#include "tools/digests/skills_digests.hpp"

#include <array>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "tools/digests/digest_texts.hpp"
#include "tools/digests/exec_digest.hpp"

namespace ostrel::tools {
namespace {

constexpr std::size_t skills_kept = 24;
constexpr std::size_t conflicts_kept = 20;
constexpr std::size_t paths_kept = 20;
constexpr std::size_t script_args_kept = 12;
constexpr std::size_t content_preview_chars = 1400;
constexpr std::size_t output_preview_chars = 280;
constexpr std::size_t validation_message_chars = 220;

constexpr std::array<std::string_view, 5> summary_keys{"total", "official_count", "user_count", "active_count",
                                                       "disabled_count"};
constexpr std::array<std::string_view, 7> skill_entry_keys{"name",        "source",     "status",    "loaded",
                                                           "can_disable", "can_delete", "can_export"};
constexpr std::array<std::string_view, 4> conflict_entry_keys{"name", "winner_source", "shadowed_source", "reason"};
constexpr std::array<std::string_view, 10> mutation_text_keys{
    "skill", "source", "status", "path", "package_path", "package_format", "template", "asset_upload_dir",
    "trashed_path", "message"};
constexpr std::array<std::string_view, 4> run_script_text_keys{"script_id", "script_ref", "runner", "cwd_ref"};
constexpr std::array<std::string_view, 3> run_script_copied_keys{"exit_code", "duration_ms", "timeout_sec"};
constexpr std::array<std::string_view, 4> file_summary_counts{"file_count", "script_count", "reference_count",
                                                              "asset_count"};

template <std::size_t N>
std::optional<infra::Json> copy_present_keys(const infra::Json& source, const std::array<std::string_view, N>& keys) {
  if (!source.is_object()) return std::nullopt;
  infra::Json entry = infra::Json::object();
  for (auto key : keys)
    if (const auto* value = non_null_member(source, key)) entry[std::string(key)] = *value;
  if (entry.empty()) return std::nullopt;
  return entry;
}

template <class Compact>
infra::Json compact_entries(const std::vector<infra::Json>& elements, std::size_t kept, Compact compact) {
  infra::Json entries = infra::Json::array();
  for (const auto& element : elements) {
    if (entries.size() >= kept) break;
    if (auto entry = compact(element)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<infra::Json> array_elements(const infra::Json& result, std::string_view key) {
  const auto* value = infra::json_member(result, key);
  if (value == nullptr || !value->is_array()) return {};
  return value->get<std::vector<infra::Json>>();
}

std::string lowered_trimmed(const infra::Json& object, std::string_view key) {
  return infra::ascii_lowercase(infra::nonempty_text_member(object, key).value_or(""));
}

infra::Json computed_skills_summary(const std::vector<infra::Json>& skills) {
  std::uint64_t official = 0, user = 0, active = 0, disabled = 0;
  for (const auto& skill : skills) {
    if (!skill.is_object()) continue;
    auto source = lowered_trimmed(skill, "source");
    user += source == "user";
    official += source == "official";
    auto status = lowered_trimmed(skill, "status");
    disabled += status == "disabled";
    active += status == "active";
  }
  return {{"total", skills.size()},
          {"official_count", official},
          {"user_count", user},
          {"active_count", active},
          {"disabled_count", disabled}};
}

void write_warnings(infra::Json& digest, const SkillsDigestInput& input) {
  digest["warning_count"] = input.warning_count;
  digest["warnings"] = input.warnings;
}

bool success_of(const SkillsDigestInput& input) {
  if (auto success = infra::bool_member(input.result, "success")) return *success;
  return !input.error.has_value();
}

void write_nonblank(infra::Json& digest, const infra::Json& result, std::string_view key) {
  if (auto text = infra::nonempty_text_member(result, key)) digest[std::string(key)] = std::move(*text);
}

void write_preview(infra::Json& digest, const infra::Json& result, std::string_view key, std::string_view preview_key,
                   std::string_view full_key) {
  auto text = infra::nonempty_text_member(result, preview_key);
  if (!text) text = infra::nonempty_text_member(result, full_key);
  if (text) digest[std::string(key)] = infra::truncate_chars(*text, output_preview_chars);
}

void write_text_list(infra::Json& digest, const infra::Json& result, std::string_view key, std::string_view count_key,
                     std::size_t kept) {
  auto texts = infra::nonempty_texts(infra::json_member(result, key));
  if (texts.empty()) return;
  digest[std::string(count_key)] = texts.size();
  if (texts.size() > kept) texts.resize(kept);
  digest[std::string(key)] = std::move(texts);
}

void write_run_script_fields(infra::Json& digest, const infra::Json& result) {
  for (auto key : run_script_text_keys) write_nonblank(digest, result, key);
  if (auto preview = exec_command_preview_from_value(result))
    digest["command_preview"] = infra::truncate_chars(*preview, output_preview_chars);
  for (auto key : run_script_copied_keys)
    if (const auto* value = non_null_member(result, key)) digest[std::string(key)] = *value;
  write_text_list(digest, result, "script_args", "script_args_count", script_args_kept);
  write_preview(digest, result, "stdout_preview", "stdout_preview", "stdout");
  write_preview(digest, result, "stderr_preview", "stderr_preview", "stderr");
}

void write_validation(infra::Json& digest, const infra::Json& result) {
  const auto* validation = infra::json_member(result, "validation");
  if (validation == nullptr || !validation->is_object()) return;
  infra::Json compact = infra::Json::object();
  if (auto ok = infra::bool_member(*validation, "ok")) compact["ok"] = *ok;
  if (auto message = infra::nonempty_text_member(*validation, "message"))
    compact["message"] = infra::truncate_chars(*message, validation_message_chars);
  if (!compact.empty()) digest["validation"] = std::move(compact);
}

void write_file_summary(infra::Json& digest, const infra::Json& result) {
  const auto* summary = infra::json_member(result, "file_summary");
  if (summary == nullptr || !summary->is_object()) return;
  infra::Json compact = infra::Json::object();
  for (auto key : file_summary_counts)
    if (auto count = infra::whole_number_member(*summary, key)) compact[std::string(key)] = *count;
  if (auto manifest = infra::bool_member(*summary, "has_manifest")) compact["has_manifest"] = *manifest;
  if (!compact.empty()) digest["file_summary"] = std::move(compact);
}

}  // namespace

std::optional<infra::Json> compact_skills_summary(const infra::Json& result) {
  const auto* summary = infra::json_member(result, "summary");
  if (summary == nullptr) return std::nullopt;
  return copy_present_keys(*summary, summary_keys);
}

std::optional<infra::Json> compact_skill_entry(const infra::Json& element) {
  return copy_present_keys(element, skill_entry_keys);
}

std::optional<infra::Json> compact_skill_conflict_entry(const infra::Json& element) {
  return copy_present_keys(element, conflict_entry_keys);
}

infra::Json build_skills_list_digest(const SkillsDigestInput& input) {
  auto conflicts = array_elements(input.result, "conflicts");
  infra::Json digest = infra::Json::object();
  digest["action"] = input.action;
  auto summary = compact_skills_summary(input.result);
  digest["summary"] = summary ? std::move(*summary) : computed_skills_summary(input.skills);
  digest["skills_count"] = input.skills.size();
  digest["skills"] = compact_entries(input.skills, skills_kept, compact_skill_entry);
  digest["conflict_count"] = conflicts.size();
  digest["conflicts"] = compact_entries(conflicts, conflicts_kept, compact_skill_conflict_entry);
  digest["error"] = input.error ? infra::Json(*input.error) : infra::Json(nullptr);
  write_warnings(digest, input);
  return digest;
}

infra::Json build_skills_load_digest(const SkillsDigestInput& input) {
  auto content = infra::nonempty_text_member(input.result, "content");
  infra::Json digest = infra::Json::object();
  digest["action"] = input.action;
  digest["success"] = success_of(input);
  digest["has_content"] = content.has_value();
  write_warnings(digest, input);
  digest["already_loaded"] = infra::bool_member(input.result, "already_loaded").value_or(false);
  digest["session_context_policy_updated"] =
      infra::bool_member(input.result, "session_context_policy_updated").value_or(false);
  digest["has_context_policy"] = infra::json_member(input.result, "context_policy") != nullptr;
  if (input.error) digest["error"] = *input.error;
  for (auto key : {"skill", "source", "message"}) write_nonblank(digest, input.result, key);
  if (content) digest["content_preview"] = infra::truncate_chars(*content, content_preview_chars);
  return digest;
}

infra::Json build_skills_mutation_digest(const SkillsDigestInput& input) {
  const auto& result = input.result;
  infra::Json digest = infra::Json::object();
  digest["action"] = input.action;
  digest["success"] = success_of(input);
  write_warnings(digest, input);
  if (input.error) digest["error"] = *input.error;
  for (auto key : mutation_text_keys) write_nonblank(digest, result, key);
  if (input.action == "run_script") write_run_script_fields(digest, result);
  for (auto key : {"refreshed_sessions", "unloaded_sessions"})
    if (auto count = infra::whole_number_member(result, key)) digest[key] = *count;
  if (auto summary = compact_skills_summary(result)) digest["summary"] = std::move(*summary);
  if (!input.skills.empty()) {
    digest["skills_count"] = input.skills.size();
    auto entries = compact_entries(input.skills, skills_kept, compact_skill_entry);
    if (!entries.empty()) digest["skills"] = std::move(entries);
  }
  write_text_list(digest, result, "changed_paths", "changed_paths_count", paths_kept);
  write_text_list(digest, result, "removed_paths", "removed_paths_count", paths_kept);
  write_validation(digest, result);
  write_file_summary(digest, result);
  return digest;
}

infra::Json build_skills_digest(const infra::Json& input, const infra::Json& result) {
  auto action =
      infra::nonempty_text_member(input, "action").value_or(infra::nonempty_text_member(result, "action").value_or(""));
  auto warnings = digest_warnings(result);
  SkillsDigestInput skills{.action = std::move(action),
                           .skills = array_elements(result, "skills"),
                           .result = result,
                           .error = digest_error_text(result),
                           .warning_count = warnings.count,
                           .warnings = std::move(warnings.warnings)};
  if (skills.action == "list") return build_skills_list_digest(skills);
  if (skills.action == "load") return build_skills_load_digest(skills);
  return build_skills_mutation_digest(skills);
}

}  // namespace ostrel::tools
