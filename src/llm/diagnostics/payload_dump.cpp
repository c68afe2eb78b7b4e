/*
 * Writes a request body to its own JSON file and appends a summary of it to the folder's index.
 * maybe_dump_chat_payload runs the steps in order: create the folder, write the body, append the
 * index record, trim the folder. Failures become warning events, and only the first two end the
 * dump early. append_payload_dump_index builds the record by sorting the non-system messages into
 * lanes and hashing the parts, so that two requests can be compared without opening their bodies.
 */
#include "llm/diagnostics/payload_dump.hpp"

#include <map>

#include <fmt/format.h>

#include "infra/files/user_data_paths.hpp"
#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/context_usage_report.hpp"
#include "llm/diagnostics/dump_folder.hpp"

namespace ostrel::llm {

namespace {

// Also written into each index record, so a reader can tell how many messages the sample hash
// could cover.
constexpr std::size_t kPrefixSampleLimit = 4;

// The endpoint group is a fixed name, which sets dump failures apart from errors of the request
// itself; the status tells which step failed.
void warn(const DumpRequest& request, std::string_view status, std::string_view error) {
  infra::log_event("WARN", "api.error",
                   {{"provider", request.provider},
                    {"endpoint_group", "llm_payload_dump"},
                    {"status", status},
                    {"error_code", infra::truncate_value(error, 120)}});
}

bool is_system(const infra::Json& message) {
  auto role = message.find("role");
  return message.is_object() && role != message.end() && role->is_string() && *role == "system";
}

// Sorts a message into a lane by its runtime_payload blocks first, then by its text when that is a
// JSON object. Whatever is not recognised is "transcript".
std::string lane_of(const infra::Json& message) {
  static const std::map<std::string, std::string> kLanes = {
      {"working_set_v1", "working_set"}, {"registry_v1", "registry"}, {"progress_v1", "progress"}};
  if (message.is_object() && message.contains("content") && message["content"].is_array()) {
    for (const auto& block : message["content"]) {
      if (!block.is_object() || block.value("type", infra::Json()) != "runtime_payload") continue;
      auto mode = block.find("mode");
      // A block without a usable mode does not end the search; a later block of the same message
      // can still name the lane.
      if (mode == block.end() || !mode->is_string()) continue;
      auto lane = kLanes.find(mode->get<std::string>());
      if (lane != kLanes.end()) return lane->second;
    }
  }
  auto text = provider_message_content_text(message);
  if (!text) return "transcript";
  auto rest = infra::trim_whitespace_start(*text);
  // Ordinary text is turned away by its first character, so only text that may be a JSON object is
  // parsed.
  if (!rest.starts_with('{')) return "transcript";
  auto parsed = infra::json_parse_within(rest).value;
  if (!parsed || !parsed->is_object()) return "transcript";
  // The first of these keys that is present decides alone. {"mode":"other","schema":"registry_v1"}
  // is "transcript", because the unknown mode ends the search before "schema" is read.
  for (const char* key : {"mode", "schema_version", "schema"}) {
    auto member = parsed->find(key);
    if (member == parsed->end()) continue;
    if (member->is_string()) {
      auto lane = kLanes.find(member->get<std::string>());
      if (lane != kLanes.end()) return lane->second;
    }
    return "transcript";
  }
  return "transcript";
}

// Handles the prompt as a top-level string, as a top-level list of text entries, or as the first
// system message. A top-level string or list wins even when empty; a "system" of another type
// falls through to the messages.
std::string system_prompt_text(const infra::Json& payload) {
  if (payload.contains("system")) {
    const auto& system = payload["system"];
    if (system.is_string()) return system.get<std::string>();
    if (system.is_array()) {
      std::string joined;
      bool first = true;
      for (const auto& text : collect_payload_dump_texts(system)) {
        if (!first) joined += "\n\n";
        joined += text;
        first = false;
      }
      return joined;
    }
  }
  if (payload.contains("messages") && payload["messages"].is_array()) {
    for (const auto& message : payload["messages"]) {
      if (is_system(message)) return provider_message_content_text(message).value_or("");
    }
  }
  return "";
}

bool has_cache_control_block(const infra::Json& message) {
  if (!message.is_object() || !message.contains("content") || !message["content"].is_array()) return false;
  for (const auto& block : message["content"]) {
    if (block.is_object() && block.contains("cache_control")) return true;
  }
  return false;
}

}  // namespace

// A "function" that has a "name" settles the result: if that name is not a string there is no
// name, and the outer one is not tried.
std::optional<std::string> payload_tool_definition_name(const infra::Json& definition) {
  if (!definition.is_object()) return std::nullopt;
  auto function = definition.find("function");
  if (function != definition.end() && function->is_object() && function->contains("name")) {
    const auto& name = (*function)["name"];
    return name.is_string() ? std::optional(name.get<std::string>()) : std::nullopt;
  }
  auto name = definition.find("name");
  if (name != definition.end() && name->is_string()) return name->get<std::string>();
  return std::nullopt;
}

std::vector<std::string> collect_payload_dump_texts(const infra::Json& entries) {
  std::vector<std::string> texts;
  if (!entries.is_array()) return texts;
  for (const auto& entry : entries) {
    if (!entry.is_object()) continue;
    auto text = entry.find("text");
    if (text != entry.end() && text->is_string()) texts.push_back(text->get<std::string>());
  }
  return texts;
}

// Dereferences the request's folder, so it must be set. A payload that is not an object still gets
// a record, with empty text hashed and zero counts.
std::expected<void, std::string> append_payload_dump_index(const DumpRequest& request, std::string_view file_name,
                                                           std::string_view created_at_utc,
                                                           const infra::Json& payload) {
  infra::Json record = {
      {"session_id", request.session_id}, {"request_id", request.request_id},
      {"step", request.step},             {"attempt", request.attempt},
      {"provider", request.provider},     {"endpoint_group", request.endpoint_group},
      {"file_name", file_name},           {"created_at_utc", created_at_utc},
  };

  // The line break keeps the boundaries between names: "ab", "c" and "a", "bc" would otherwise
  // give the same text to hash. The order of the tools matters too.
  std::string tool_names;
  bool first_tool = true;
  if (payload.is_object() && payload.contains("tools") && payload["tools"].is_array()) {
    for (const auto& tool : payload["tools"]) {
      auto name = payload_tool_definition_name(tool);
      if (!name) continue;
      if (!first_tool) tool_names += '\n';
      tool_names += *name;
      first_tool = false;
    }
  }
  record["tool_names_hash"] = infra::hash_identifier(tool_names);
  record["system_prompt_hash"] = infra::hash_identifier(payload.is_object() ? system_prompt_text(payload) : "");

  // A static empty array gives the reference below something lasting to bind to, so the loop needs
  // no special case and the real messages are not copied.
  static const infra::Json kNoMessages = infra::Json::array();
  const infra::Json& messages = payload.is_object() && payload.contains("messages") && payload["messages"].is_array()
                                    ? payload["messages"]
                                    : kNoMessages;
  infra::Json sample = infra::Json::array();
  std::uint64_t non_system = 0;
  std::map<std::string, std::uint64_t> lane_bytes;
  std::map<std::string, std::string> lane_texts;
  bool raw_payload = false, prompt_view = false, search_rows = false;
  // Stays -1 when no non-system message has a cache_control block.
  std::int64_t breakpoint = -1;
  std::int64_t position = -1;
  for (const auto& message : messages) {
    // Counted before system messages are skipped, so the breakpoint is an index into the full
    // array. For system, user, user with cache_control it is 2.
    ++position;
    if (is_system(message)) continue;
    ++non_system;
    if (sample.size() < kPrefixSampleLimit) sample.push_back(message);
    // The lane sizes are bytes of the serialized message, JSON syntax included, not just of its
    // visible text.
    const std::string text = infra::json_dump(message);
    const std::string lane = lane_of(message);
    lane_bytes[lane] += text.size();
    lane_texts[lane] += text;
    // The flags are substring tests on the serialized transcript messages. "rows" counts only in a
    // message that also holds "prompt_view".
    if (lane == "transcript") {
      if (text.find("raw_payload") != std::string::npos || text.find("raw_excerpt") != std::string::npos) {
        raw_payload = true;
      }
      if (text.find("prompt_view") != std::string::npos) {
        prompt_view = true;
        if (text.find("rows") != std::string::npos) search_rows = true;
      }
    }
    // Later messages overwrite earlier ones, so the last breakpoint is the one recorded.
    if (has_cache_control_block(message)) breakpoint = position;
  }
  record["message_prefix_sample_count"] = sample.size();
  // Once four non-system messages exist, adding more at the end leaves this hash alone; a change
  // means the start of the conversation differs.
  record["message_prefix_sample_hash"] = infra::hash_identifier(infra::json_dump(sample));
  record["message_prefix_sample_limit"] = kPrefixSampleLimit;
  record["non_system_message_count"] = non_system;
  record["lane_bytes"] = infra::Json::object();
  record["lane_hashes"] = infra::Json::object();
  // Only lanes that occurred get an entry. Both maps were filled with the same keys, so the text
  // lookup always finds its lane.
  for (const auto& [lane, bytes] : lane_bytes) {
    record["lane_bytes"][lane] = bytes;
    record["lane_hashes"][lane] = infra::hash_identifier(lane_texts[lane]);
  }
  record["working_set_bytes"] = lane_bytes.contains("working_set") ? lane_bytes["working_set"] : 0;
  record["transcript_has_raw_payload"] = raw_payload;
  record["transcript_has_prompt_view"] = prompt_view;
  record["transcript_has_search_rows"] = search_rows;
  record["cache_breakpoint_msg_index"] = breakpoint;
  if (request.turn_diagnostics && request.turn_diagnostics->is_object()) {
    record["turn_diagnostics"] = *request.turn_diagnostics;
  }
  return infra::append_json_line(*request.folder / "index.jsonl", record);
}

// Includes the folder check, which is what allows maybe_dump_chat_payload to dereference the
// folder after this returns true.
bool chat_payload_dump_wanted(const DumpRequest& request) {
  return infra::current_log_profile() == infra::LogProfile::debug && request.folder;
}

void maybe_dump_chat_payload(const DumpRequest& request, const infra::Json& payload) {
  if (!chat_payload_dump_wanted(request)) return;
  if (auto made = infra::ensure_dir(*request.folder); !made) return warn(request, "create_dir_failed", made.error());

  // Read once, so the time in the file name and the created_at_utc of the index record are the
  // same instant.
  const infra::SystemTime written_at = infra::now();
  // Provider and request id are sanitized so that they cannot add path separators: "openai",
  // "a/b", step 1, attempt 0 give "openai_req-a_b_step1_try0_" followed by the time and ".json".
  const std::string file_name =
      fmt::format("{}_req-{}_step{}_try{}_{}.json", sanitize_filename_segment(request.provider),
                  sanitize_filename_segment(request.request_id), request.step, request.attempt,
                  dump_file_time(written_at));
  const std::string created_at = dump_rfc3339_millis(written_at);
  // The body is written before the index line, so no line is appended for a file that failed to be
  // written.
  if (auto written = infra::write_file_atomic(*request.folder / file_name, infra::json_dump(payload, 2)); !written) {
    return warn(request, "write_failed", written.error());
  }
  // A failed index line is only reported; the body is already on disk, so the clean-up still has
  // to run.
  if (auto indexed = append_payload_dump_index(request, file_name, created_at, payload); !indexed) {
    warn(request, "index_write_failed", indexed.error());
  }
  // Runs after the write, so the new file is part of the total being trimmed. Passing the own
  // request id lets the clean-up count this request's files although it may be held as running.
  if (auto cleaned = cleanup_payload_dump_dir(*request.folder, request.request_id); !cleaned) {
    warn(request, "cleanup_failed", cleaned.error());
  }
  // Logged whenever the body was written, even if the index or the clean-up failed.
  infra::log_args("INFO", "[llm] payload_dump_written provider={} request={} step={} attempt={}", request.provider,
                  request.request_id, request.step, request.attempt);
}

}  // namespace ostrel::llm
