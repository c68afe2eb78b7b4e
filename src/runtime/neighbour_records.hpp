#pragma once
// Records of neighbouring subsystems that the session state carries. Only the
// fields the session store reads or changes are typed; everything else a
// record holds is kept as JSON and passed through unchanged. The owning
// subsystems replace these with their full records when they are built.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::runtime {

// The progress of a mission. Only `mission_revision` is read here; the whole
// JSON object as read is carried in `fields` and written back with
// `mission_revision` set over it.
struct MissionProgress {
  std::uint32_t mission_revision = 0;
  infra::OrderedJson fields = infra::OrderedJson::object();

  bool operator==(const MissionProgress&) const = default;

  static constexpr infra::RecordForm form{.wording = infra::field_wording,
                                          .not_a_record = "invalid type: expected mission progress",
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.whole_object(r.fields);
    f.defaulted("mission_revision", r.mission_revision);
  }
};

// The session's mission. The session store touches the revision, progress and
// time fields; the other values are passed through.
struct SessionMission {
  infra::OrderedJson objective_raw;  // null when absent
  infra::OrderedJson constraints;    // null when absent
  MissionProgress progress;
  std::uint32_t progress_revision = 0;
  std::uint64_t progress_update_seq = 0;
  infra::OrderedJson source;  // null when absent
  std::uint32_t revision = 0;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;

  bool operator==(const SessionMission&) const = default;

  static constexpr infra::RecordForm form{.wording = infra::field_wording,
                                          .not_a_record = "invalid type: expected a mission",
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("objective_raw", r.objective_raw);
    f.defaulted("constraints", r.constraints);
    f.optional("progress", r.progress);  // null: the default progress
    f.defaulted("progress_revision", r.progress_revision);
    f.defaulted("progress_update_seq", r.progress_update_seq);
    f.defaulted("source", r.source);
    f.defaulted("revision", r.revision);
    f.defaulted("created_at_ms", r.created_at_ms);
    f.defaulted("updated_at_ms", r.updated_at_ms);
  }
};

// Summaries of history spans that left the model's context.
struct HistorySummaryState {
  std::vector<std::string> evicted_span_summaries;
  std::uint64_t summarized_message_count = 0;

  // Appends the trimmed summary and raises the count; false (and no change)
  // when the summary is blank or the count is not above the stored one.
  bool push_evicted_span_summary(std::string_view summary, std::uint64_t message_count);

  bool operator==(const HistorySummaryState&) const = default;

  static constexpr infra::RecordForm form{.wording = infra::field_wording,
                                          .not_a_record = "invalid type: expected a history summary",
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.defaulted("evicted_span_summaries", r.evicted_span_summaries);
    f.defaulted("summarized_message_count", r.summarized_message_count);
  }
};

// One unfinished chunked write of the files tool. Lives in memory only: it is
// copied with the state but never written to the runtime file.
struct PendingFileWrite {
  std::string write_id;
  std::string target_ref;  // the reference as the model wrote it
  std::filesystem::path target_path;
  std::filesystem::path temp_path;
  std::optional<std::string> content_type;  // trimmed, ASCII lower case
  std::optional<std::string> source_ref;
  infra::Json lineage_fields = infra::Json::object();
  std::uint64_t next_sequence = 1;
  std::uint64_t bytes_written = 0;
  std::uint64_t chunks_written = 0;
  std::uint64_t started_at_ms = 0;
  bool target_existed = false;

  bool operator==(const PendingFileWrite&) const = default;
};

// One parameter of a broker's inner tool as its inspect result declares it.
struct McpBrokerParameterField {
  std::string name;                  // the property name as the schema writes it
  std::optional<std::string> type;   // "string", or a list of types joined by "|"
  std::optional<std::string> description;
  std::optional<infra::Json> default_value;  // present (possibly null) when the schema has "default"
  bool required = false;

  bool operator==(const McpBrokerParameterField&) const = default;
};

// The contract of a tool offered through an MCP broker server, as the
// broker's inspect tool described it.
struct McpBrokerToolContract {
  std::string tool_name;      // trimmed, never empty
  std::string original_name;  // the inspect result's own original name, else `tool_name`
  std::vector<std::string> required_param_names;
  std::vector<McpBrokerParameterField> parameter_fields;  // in property-name order

  bool operator==(const McpBrokerToolContract&) const = default;
};

// A server's tool aliases grouped by role, in the server's tool order. A
// broker offers its real tools through meta tools: at least one execute tool
// and one discovery or inspect tool.
struct McpServerPlanningProfile {
  std::vector<std::string> discovery_aliases;
  std::vector<std::string> inspect_aliases;
  std::vector<std::string> execute_aliases;
  bool is_broker = false;

  bool operator==(const McpServerPlanningProfile&) const = default;
};

// How an MCP server is reached: a child process speaking JSON-RPC over its
// standard streams, or a streamable-HTTP endpoint.
struct McpStdioTransport {
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::optional<std::string> cwd;

  bool operator==(const McpStdioTransport&) const = default;
};

struct McpStreamableHttpTransport {
  std::string url;
  std::optional<std::string> bearer_token;
  // "quillop_access_key": authenticate with the user's signed-in access key.
  std::optional<std::string> credential_provider;
  std::map<std::string, std::string> headers;

  bool operator==(const McpStreamableHttpTransport&) const = default;
};

using McpTransportConfig = std::variant<McpStdioTransport, McpStreamableHttpTransport>;

// "stdio" or "streamable_http".
std::string_view transport_kind(const McpTransportConfig& transport);

// A model-facing MCP tool alias resolved to its server and tool.
struct ResolvedMcpToolCall {
  std::string server_name;
  std::string original_name;  // the tool's name on its server
  McpServerPlanningProfile planning_profile;
  McpTransportConfig transport;
  infra::Json input_schema;  // as the server lists it
  // "discovery", "inspect", "execute" or "unknown".
  std::string role = "unknown";

  bool operator==(const ResolvedMcpToolCall&) const = default;
};

// The MCP tool calls a request resolved at its start, by alias. Copies share
// one map that never changes, so each tool call's copy of the session state
// (and the store's copy after it) does not copy every server's tools and
// schemas again.
class ResolvedMcpToolCalls {
 public:
  ResolvedMcpToolCalls() = default;
  explicit ResolvedMcpToolCalls(std::map<std::string, ResolvedMcpToolCall> calls);

  // The call `alias` stands for; null when the snapshot has none.
  const ResolvedMcpToolCall* find(std::string_view alias) const;
  std::size_t size() const { return calls_ ? calls_->size() : 0; }

  bool operator==(const ResolvedMcpToolCalls& other) const;

 private:
  std::shared_ptr<const std::map<std::string, ResolvedMcpToolCall>> calls_;
};

// The skill-authoring assist state kept by the chat flow after skill changes.
struct SkillAuthoringAssist {
  std::optional<std::string> skill_name;
  std::uint64_t sequence = 0;
  std::uint8_t flag = 0;

  bool operator==(const SkillAuthoringAssist&) const = default;
};

}  // namespace ostrel::runtime
