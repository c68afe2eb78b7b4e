#pragma once
// The interface's session commands over the session folders, stored chats and
// the session index, and the chat transcript `chat.md`.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_store.hpp"
#include "runtime/session_index.hpp"
#include "runtime/session_listing_text.hpp"
#include "runtime/session_state.hpp"
#include "runtime/stored_chat_session.hpp"

namespace ostrel::runtime {

struct ChatHistoryMessage {
  std::string role;
  std::string content;

  static constexpr infra::RecordForm form{.name = "ChatHistoryMessage", .positional = true};
  static void describe(auto& f, auto& r) {
    f.required("role", r.role);
    f.required("content", r.content);
  }
};

struct SyncChatHistoryRequest {
  std::string session_id;
  std::vector<ChatHistoryMessage> messages;
  std::optional<std::string> session_title;
};

// Names trimmed, blanks dropped, sorted by bytes, once each, joined with ", "; none when empty.
std::optional<std::string> loaded_skills_label(const std::vector<std::string>& names);
std::optional<std::string> loaded_skill_context_label(const SessionState& state);
// From the folder's `session.runtime.json`; none when it is missing or unreadable.
std::optional<std::string> load_session_runtime_loaded_skill_context(const std::filesystem::path& session_dir);

// One "## [ROLE]\n\n{content}\n\n" block per message: USER for "user",
// ASSISTANT for "assistant", SYSTEM for anything else.
std::string build_chat_history_markdown_body(const std::vector<ChatHistoryMessage>& messages);

// The listing of the index (see session_listing_text.hpp). An empty list
// while the index file is missing or broken (the background reconcile
// rebuilds it).
std::expected<std::shared_ptr<const std::string>, std::string> list_chat_sessions_impl();
// None when no folder of the id holds a readable stored chat.
std::expected<std::optional<StoredChatSession>, std::string> get_chat_session_impl(std::string_view session_id);
// Sent to every window after a save: {`sessionId`, `revision`, `title`, `starred`}.
inline constexpr std::string_view chat_session_saved_event = "chat-session-saved";

// What a save stored: the index entry, the revision the stored chat is at
// now, and whether the save came from an older copy and was merged with the
// stored chat (stored_chat_merge).
struct SavedChatSession {
  SessionIndexEntry entry;
  std::uint64_t revision = 0;
  bool merged = false;
};
// The entry's JSON with `revision` and `merged` added.
infra::OrderedJson saved_chat_session_to_json(const SavedChatSession& saved);
std::expected<SavedChatSession, std::string> save_chat_session_impl(SessionStore& store, StoredChatSession chat);
std::expected<std::vector<SessionIndexEntry>, std::string> reconcile_chat_sessions_impl();
// The same reconcile answering the listing of its entries (as
// list_chat_sessions_impl writes it), which the next listing shares.
std::expected<std::shared_ptr<const std::string>, std::string> reconcile_chat_sessions_listing();

// Rewrites `chat.md` whole; answers the session folder as text.
std::expected<std::string, std::string> write_chat_history_markdown_impl(SessionStore& store,
                                                                         const SyncChatHistoryRequest& request);
// Writes the transcript, then offers it to long-term memory; answers the path of `chat.md`.
std::expected<std::string, std::string> sync_chat_history_impl(SessionStore& store,
                                                               const SyncChatHistoryRequest& request);

// Every folder of the id and the live state of the session; answers the
// removed paths (ascending path order). The index entry stays. An id refused
// by validate_session_id is refused here too.
std::expected<std::vector<std::string>, std::string> delete_session_folders_and_state(SessionStore& store,
                                                                                    std::string_view session_id);
// The folders, the live state and the index entry of the session. What the
// session started is stopped first by the delete commands (chat/session_deletion.hpp).
std::expected<std::vector<std::string>, std::string> delete_chat_session_impl(SessionStore& store,
                                                                              std::string_view session_id);

}  // namespace ostrel::runtime
