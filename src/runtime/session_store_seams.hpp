#pragma once
// What the session store asks of subsystems that are built elsewhere: the
// usage summary of a session folder, stopping a session's background
// processes before it is deleted, and indexing a transcript into long-term
// memory after a sync. Each is a process-wide slot the owning subsystem fills
// at start-up; an empty slot means that subsystem is not there.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "runtime/session_usage_summary.hpp"

namespace ostrel::runtime {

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

}  // namespace ostrel::runtime
