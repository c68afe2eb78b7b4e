#pragma once
// Indexing a session's transcript `chat.md` into the long-term memory store:
// the parse into messages and turn pairs, the session draft with its summary
// and one fragment per useful turn, the embeddings, and the background task
// that writes the result under the store's write lock after checking once
// more that the write is still wanted. The text cleaning and the two fixed
// patterns serve the recalled-fragment renderer too.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "infra/concurrency/task_runner.hpp"
#include "infra/text/regex.hpp"
#include "llm/llm_service.hpp"
#include "memory/semantic_memory_store.hpp"

namespace ostrel::memory {

struct ChatMessage {
  std::string role;  // "user", "assistant" or "system"
  std::string content;
  bool operator==(const ChatMessage&) const = default;
};

struct TurnPair {
  std::string user;
  std::string assistant;
  bool operator==(const TurnPair&) const = default;
};

inline constexpr std::size_t embedding_chunk_size = 8;
inline constexpr std::string_view embedding_size_mismatch_error =
    "Embedding response size does not match indexed session snapshot";
inline constexpr std::string_view missing_summary_embedding_error = "Missing summary embedding";

// "![alt](target)" and paths into a session folder, compiled once.
const infra::Regex& markdown_image_re();
const infra::Regex& session_path_re();

std::vector<ChatMessage> parse_chat_markdown_messages(std::string_view text);
std::vector<TurnPair> build_turn_pairs(const std::vector<ChatMessage>& messages);

// Every text that memory stores, embeds or recalls passes here: credentials
// redacted (infra::redact_secrets); code fences, tabs, carriage returns and
// the prompt's own markers become spaces; the trimmed non-empty lines are
// joined by one space; the memory block's tags and any other tag-like text
// neutralised (neutralize_memory_tags); cut to `max_chars` characters with "...".
std::string sanitize_text(std::string_view text, std::size_t max_chars);

// Whether the text holds a character of the CJK Unified Ideographs block.
bool contains_block_han(std::string_view text);
// Tokens with a block Han character first, then more characters first, then
// ascending bytes.
std::vector<std::string> signal_tokens_in_priority_order(const std::set<std::string>& tokens);

// The value of the first header line (above the first "## [" line) that
// starts with `label` and has a non-empty rest.
std::optional<std::string> extract_header_value(std::string_view text, std::string_view label);

// RFC 3339 text at its own offset, or "%Y-%m-%d %H:%M:%S" as local time with
// the local offset when that time exists exactly once; none otherwise.
std::optional<std::string> normalize_timestamp(std::string_view text);

std::string compute_text_hash(std::string_view text);
std::optional<std::string> file_modified_at_rfc3339(const std::filesystem::path& path);

// The session's snapshot without its embeddings (they stay empty until
// build_indexed_session_snapshot); none when the transcript holds no
// answered turn.
std::optional<SessionSnapshotRecord> build_session_snapshot_from_chat(std::string_view session_id,
                                                                     const std::filesystem::path& chat_path,
                                                                     std::string_view text,
                                                                     const std::optional<std::string>& title,
                                                                     const std::optional<std::string>& skill_context);

// One vector per text, requested in chunks of at most 8 texts.
std::expected<std::vector<std::vector<float>>, std::string> embed_memory_texts(const llm::LlmService& service,
                                                                              const std::vector<std::string>& texts,
                                                                              const std::stop_token& stop = {});
std::expected<SessionSnapshotRecord, std::string> build_indexed_session_snapshot(const llm::LlmService& service,
                                                                                const SessionSnapshotRecord& draft,
                                                                                const std::stop_token& stop = {});

// True when a write prepared from `content_hash` under `epoch` must be
// dropped: memory cleared, disabled or rebuilt since, or the transcript
// changed.
std::expected<bool, std::string> should_skip_pending_index_write(std::uint64_t epoch,
                                                                 const std::filesystem::path& chat_path,
                                                                 std::string_view content_hash);

struct ChatIngestInputs {
  std::string session_id;
  std::filesystem::path session_dir;
  std::optional<std::string> title;
  std::optional<std::string> skill_context;
};

// The task's body: the number of fragments written (0 when nothing was
// written) or the error. A stop request ends an embedding wait with an error
// and nothing is written.
std::expected<std::size_t, std::string> sync_chat_markdown_snapshot(const ChatIngestInputs& inputs,
                                                                    std::uint64_t epoch,
                                                                    const std::stop_token& stop = {});

// The ingest tasks' own runner, registered with the background workers that
// the program stops at exit.
infra::TaskRunner& chat_ingest_tasks();

// Starts the task when memory is on and "ready"; returns at once.
void spawn_chat_markdown_ingest(const ChatIngestInputs& inputs);

}  // namespace ostrel::memory
