/*
 * Condenses the input and result of an exec tool call into a small JSON object. build_exec_digest
 * picks the action and then one of two shapes: a listing with totals and a few process entries, or
 * a single run that merges result and input. Both shapes share the text cutting, the command
 * preview and the env key count, and fields without a usable value are left out instead of written
 * as null. The key tables drive the copying loops, so the order of the reads in each builder
 * decides which source wins.
 */
#include "tools/digests/exec_digest.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "tools/digests/digest_texts.hpp"
#include "tools/exec/policy/exec_command_preview.hpp"

namespace ostrel::tools {
namespace {

constexpr std::size_t processes_kept = 8;
constexpr std::size_t preview_max_chars = 280;
constexpr std::size_t message_max_chars = 240;

// Keys are grouped by how they are read: texts must be non-empty, flags are read as booleans, and
// copied keys keep whatever non-null JSON value they have. A key moved to another table is read by
// other rules.
constexpr std::array<std::string_view, 4> process_text_keys{"process_id", "status", "cwd_ref", "registry_scope"};
constexpr std::array<std::string_view, 3> process_flag_keys{"background", "stdin_open", "orphaned"};
constexpr std::array<std::string_view, 5> process_copied_keys{"pid", "started_at_ms", "finished_at_ms", "exit_code",
                                                              "bytes_written"};
constexpr std::array<std::string_view, 3> run_text_keys{"process_id", "cwd_ref", "registry_scope"};
constexpr std::array<std::string_view, 4> run_flag_keys{"background", "stdin_open", "orphaned", "success"};
constexpr std::array<std::string_view, 7> run_copied_keys{"pid",           "exit_code",      "duration_ms",
                                                          "timeout_sec",   "started_at_ms",  "finished_at_ms",
                                                          "bytes_written"};

// Only the number of names goes into a digest, not the names themselves.
std::size_t env_keys_count(const infra::Json& value) {
  return infra::nonempty_texts(infra::json_member(value, "env_keys")).size();
}

void write_cut(infra::Json& digest, std::string_view key, const std::optional<std::string>& text, std::size_t max) {
  if (text) digest[std::string(key)] = infra::truncate_chars(*text, max);
}

// A ready-made preview wins; the full text is used only when the preview is missing or empty, and
// the caller then cuts it to length.
std::optional<std::string> preview_text(const infra::Json& value, std::string_view preview_key,
                                        std::string_view full_key) {
  auto text = infra::nonempty_text_member(value, preview_key);
  return text ? text : infra::nonempty_text_member(value, full_key);
}

// Message and output previews, read the same way for a run and a listed process.
void write_texts(infra::Json& digest, const infra::Json& source) {
  write_cut(digest, "message", infra::nonempty_text_member(source, "message"), message_max_chars);
  write_cut(digest, "stdout_preview", preview_text(source, "stdout_preview", "stdout"), preview_max_chars);
  write_cut(digest, "stderr_preview", preview_text(source, "stderr_preview", "stderr"), preview_max_chars);
}

// A process with none of the known fields gives an empty object, which the listing leaves out.
infra::Json process_entry(const infra::Json& process) {
  infra::Json entry = infra::Json::object();
  for (auto key : process_text_keys)
    if (auto text = infra::nonempty_text_member(process, key)) entry[std::string(key)] = std::move(*text);
  write_cut(entry, "command_preview", exec_command_preview_from_value(process), preview_max_chars);
  for (auto key : process_flag_keys)
    if (auto flag = infra::bool_member(process, key)) entry[std::string(key)] = *flag;
  // Only null and absent are skipped, so an exit_code of 0 is kept.
  for (auto key : process_copied_keys)
    if (const auto* value = non_null_member(process, key)) entry[std::string(key)] = *value;
  if (auto count = env_keys_count(process); count > 0) entry["env_keys_count"] = count;
  write_texts(entry, process);
  return entry;
}

infra::Json build_listing_digest(const infra::Json& result) {
  const auto* listed = infra::json_member(result, "processes");
  std::vector<infra::Json> processes;
  // Anything but an array counts as an empty list.
  if (listed != nullptr && listed->is_array()) processes = listed->get<std::vector<infra::Json>>();
  infra::Json entries = infra::Json::array();
  std::size_t running = 0, orphaned = 0;
  for (const auto& process : processes) {
    // The comparison adds 1 or 0; a process without a status is not counted as running.
    running += infra::nonempty_text_member(process, "status") == "running";
    orphaned += infra::bool_member(process, "orphaned") == true;
    // Continues instead of breaking, so the totals cover the processes past the eighth entry too.
    // With ten processes, nine of them running, running_count is 9 and eight entries are kept.
    if (entries.size() >= processes_kept) continue;
    if (auto entry = process_entry(process); !entry.empty()) entries.push_back(std::move(entry));
  }
  // The result's own count wins over the length of the list, so it can be larger than the number
  // of processes seen here.
  return {{"action", "list"},
          {"count", infra::count_member(result, "count").value_or(processes.size())},
          {"running_count", running},
          {"orphaned_count", orphaned},
          {"processes", std::move(entries)}};
}

std::optional<std::string> run_command_preview(const infra::Json& input, const infra::Json& result) {
  auto command = infra::nonempty_text_member(input, "command");
  if (!command) command = infra::nonempty_text_member(result, "command");
  if (!command) return std::nullopt;
  // Chosen by the presence of the key, not by content: an empty "args" in the input means no
  // arguments, even if the result lists some. The command and its arguments can therefore come
  // from different sides.
  const auto& args_source = infra::has_key(input, "args") ? input : result;
  return render_exec_command_preview(*command, infra::nonempty_texts(infra::json_member(args_source, "args")));
}

infra::Json build_run_digest(std::string action, const infra::Json& input, const infra::Json& result) {
  infra::Json digest = infra::Json::object();
  digest["action"] = std::move(action);
  // Taken from the result alone, unlike the keys in run_text_keys, which fall back to the input.
  if (auto status = infra::nonempty_text_member(result, "status")) digest["status"] = std::move(*status);
  write_cut(digest, "command_preview", run_command_preview(input, result), preview_max_chars);
  // The result comes first because it tells what took place; the input only fills gaps, for
  // example a cwd_ref the result does not repeat.
  for (auto key : run_text_keys) {
    auto text = infra::nonempty_text_member(result, key);
    if (!text) text = infra::nonempty_text_member(input, key);
    if (text) digest[std::string(key)] = std::move(*text);
  }
  for (auto key : run_flag_keys) {
    auto flag = infra::bool_member(result, key);
    // Tests whether a flag was found, not its value: false in the result stands even when the
    // input says true.
    if (!flag) flag = infra::bool_member(input, key);
    if (flag) digest[std::string(key)] = *flag;
  }
  for (auto key : run_copied_keys)
    if (const auto* value = non_null_member(result, key)) digest[std::string(key)] = *value;
  // The larger count, not the sum, since both sides may name the same keys: 3 in the result and 2
  // in the input give 3.
  if (auto count = std::max(env_keys_count(result), env_keys_count(input)); count > 0) digest["env_keys_count"] = count;
  write_texts(digest, result);
  return digest;
}

}  // namespace

// Takes command and arguments from the same value, as a listed process holds both; a run goes
// through run_command_preview, which can combine two sources.
std::optional<std::string> exec_command_preview_from_value(const infra::Json& value) {
  auto command = infra::nonempty_text_member(value, "command");
  if (!command) return std::nullopt;
  return render_exec_command_preview(*command, infra::nonempty_texts(infra::json_member(value, "args")));
}

// The input's action wins over the result's, and "run" is the default when neither has one. Every
// action except "list" takes the run shape and keeps its own name in the digest.
infra::Json build_exec_digest(const infra::Json& input, const infra::Json& result) {
  auto action = infra::nonempty_text_member(input, "action");
  if (!action) action = infra::nonempty_text_member(result, "action");
  if (action == "list") return build_listing_digest(result);
  return build_run_digest(action.value_or("run"), input, result);
}

}  // namespace ostrel::tools
