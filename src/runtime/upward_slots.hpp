#pragma once
// Every slot through which code reaches an area above it, in one place. Each slot is process-wide and filled at start-up by
// `src/main/service_hooks.cpp` (tests fill them with doubles); an empty slot
// means that subsystem is not there, and each caller below says what then
// happens. The slots sit in runtime, the lowest area that calls one, so every
// caller can include this header without looking upward.
//
// Called by the session store (runtime): the usage summary of a session
// folder, stopping a session's background processes before it is deleted,
// indexing a transcript into long-term memory after a sync.
// Called by the service-region switch (main): the skill hub's listing cache
// and the built-in MCP servers.
// Called by budget fitting (llm): the step context packs and the
// protocol receipt compaction of the tool-result store.
// Called by the document text (documents): the files tool's Office readers.
// Called by the model stream (llm): the skill service's progress arguments.
// Called by long-term memory (memory): telling the windows that its state
// changed.
// Called wherever a write of a session's data fails (the session commands,
// the chat turn, the updates after it, the memory index): telling the windows.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "runtime/session_usage_summary.hpp"

namespace ostrel::runtime {

// ---- for the session store ----

using UsageSummaryLoader =
    std::function<std::expected<SessionUsageSummary, std::string>(const std::filesystem::path& session_dir)>;
using ExecProcessStopper = std::function<std::expected<void, std::string>(const std::string& session_id)>;

struct ChatMarkdownIngestRequest {
  std::string session_id;
  std::filesystem::path session_dir;
  std::optional<std::string> title;
  std::optional<std::string> loaded_skills_label;
};
using ChatMarkdownIngest = std::function<void(const ChatMarkdownIngestRequest&)>;

void set_usage_summary_loader(UsageSummaryLoader loader);
void set_exec_process_stopper(ExecProcessStopper stopper);
void set_chat_markdown_ingest(ChatMarkdownIngest ingest);

// The session's usage summary; none when no usage accounting is installed.
std::optional<std::expected<SessionUsageSummary, std::string>> load_usage_summary(
    const std::filesystem::path& session_dir);

// Terminates the session's managed background processes; success when no
// exec subsystem is installed.
std::expected<void, std::string> stop_exec_processes_for_session(const std::string& session_id);

// Starts background indexing of the session's `chat.md` when memory is on;
// returns at once and cannot fail.
void spawn_chat_markdown_ingest(const ChatMarkdownIngestRequest& request);

// ---- for the service-region switch ----

// The built-in MCP servers' side of a switch. `rewrite_urls` opens the server
// list and rewrites the built-in servers' URLs for the current region: none
// when the list cannot be opened, else the rewrite's outcome. `bootstrap`
// bootstraps the built-in servers again; the switch runs it on a background
// thread. Either may be empty.
struct BuiltinMcpRegionHooks {
  std::function<std::optional<std::expected<void, std::string>>()> rewrite_urls;
  std::function<std::expected<void, std::string>()> bootstrap;
};

void set_hub_cache_invalidator(std::function<void()> invalidate);
void set_builtin_mcp_region_hooks(BuiltinMcpRegionHooks hooks);

// Drops the skill hub's cached remote listing; nothing without a skill hub.
void invalidate_hub_cache();

// The installed hooks (both empty without built-in MCP servers).
BuiltinMcpRegionHooks builtin_mcp_region_hooks();

// ---- for budget fitting ----

// Rebuilds a context-pack text (one holding "<history_tail>" or
// "<ucmf_context_pack>") shorter, for a character limit.
using TranscriptCompactor = std::function<std::string(std::string_view pack_text, std::size_t limit)>;
void set_transcript_compactor(TranscriptCompactor compactor);

// The installed compactor's rebuilt pack; without one (and for a text holding
// neither marker) the text's first `limit` characters followed by "...".
std::string compact_transcript_for_budget(std::string_view text, std::size_t limit);

// Shrinks a protocol receipt (a tool result's JSON with `payload_tier`
// "protocol_receipt") towards a character budget; none when the value does
// not read as a receipt.
using ProtocolReceiptCompactor =
    std::function<std::optional<infra::Json>(const infra::Json& receipt, std::size_t budget)>;
void set_protocol_receipt_compactor(ProtocolReceiptCompactor compactor);

// The installed compactor's receipt; none without one or when it cannot read it.
std::optional<infra::Json> compact_protocol_receipt_for_budget(const infra::Json& receipt, std::size_t budget);

// ---- for the document text ----

// The files tool's readers of Word, PowerPoint and spreadsheet files (the
// spreadsheet's first 500 rows from row 0), each a path in and a JSON object
// with the text under "content" (or an error text) out.
struct OfficeTextReaders {
  using Reader = std::function<std::expected<infra::Json, std::string>(const std::filesystem::path&)>;
  Reader docx;
  Reader pptx;
  Reader excel_window;
};

void set_office_text_readers(OfficeTextReaders readers);

// The installed readers; each empty until the files tool fills them, and the
// document text then reports the type's extraction failure.
OfficeTextReaders office_text_readers();

// ---- for the model stream ----

// The skill service's progress arguments: `normalize` gives the args a tool
// card shows (a files write's content replaced by its size, a skills
// mutation labelled), `authoring` the skill-authoring card's args of a skills
// create or update (none for anything else), for the request as scope and
// the call as attempt.
struct SkillProgressArgHooks {
  std::function<std::optional<infra::Json>(std::string_view tool_name, const std::optional<infra::Json>& args,
                                           std::optional<std::string_view> origin)>
      normalize;
  std::function<std::optional<infra::Json>(const infra::Json& args, std::string_view scope,
                                           std::string_view attempt_id)>
      authoring;
};

void set_skill_progress_arg_hooks(SkillProgressArgHooks hooks);

// The installed hooks; both empty without the skill service.
SkillProgressArgHooks skill_progress_arg_hooks();

// ---- for long-term memory ----

// Called after each write of the memory state file (a finished or failed
// index write, a recall that could not run, a switch, a clear, a rebuild);
// main sends "memory:status-changed" to every window.
void set_memory_state_listener(std::function<void()> listener);

// Runs the installed listener; nothing without one.
void notify_memory_state_changed();

// ---- for writes that fail ----

// A write of a session's data that failed: a save the page asked for (its
// command fails too), the turn's own records, the updates after it, the
// long-term memory index. The caller logs it or answers with it; main sends
// "chat:write_failed" to every window, which shows it in that conversation.
// The data stays in memory and goes to disk with its next write.
struct WriteFailure {
  std::string session_id;
  std::string store;  // "chat", "transcript", "session_state", "tool_result" or "memory"
  std::string error;
};

void set_write_failure_listener(std::function<void(const WriteFailure&)> listener);

// Runs the installed listener; nothing without one.
void report_write_failure(const WriteFailure& failure);

}  // namespace ostrel::runtime
