#pragma once
// The stored chat of a session: `chat.session.json` in its folder, the
// conversation exactly as the interface hands it over for saving, plus the
// revision the core counts up at every save (absent in files written before
// revisions were kept, which count as revision 0).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::runtime {

inline constexpr std::string_view kChatSessionFileName = "chat.session.json";
inline constexpr std::string_view kDefaultChatTitle = "New Task";

// An object whose every value is an array.
struct ObjectOfArraysCodec {
  std::optional<infra::Fault> read(const infra::OrderedJson& json, infra::OrderedJson& out) const;
  infra::OrderedJson write(const infra::OrderedJson& value) const { return value; }
  static constexpr std::string_view typescript = "Record<string, JsonValue[]>";
};

struct StoredChatSession {
  std::string id;
  std::string title;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
  std::optional<std::string> selected_model_id;
  infra::OrderedJson messages = infra::OrderedJson::array();
  // Message id -> array of the interface's items, passed through unchanged.
  infra::OrderedJson progress_by_message_id = infra::OrderedJson::object();
  infra::OrderedJson operation_snapshots_by_message_id = infra::OrderedJson::object();
  std::optional<infra::OrderedJson> context_usage;
  bool starred = false;
  // In a save: the revision of the stored chat the saver's copy was read at.
  std::optional<std::uint64_t> revision;

  bool operator==(const StoredChatSession&) const = default;

  static constexpr infra::RecordForm form{.name = "StoredChatSession",
                                          .wording = infra::field_wording,
                                          .not_a_record = "expected a JSON object",
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("id", r.id);
    f.required("title", r.title);
    f.required("createdAt", r.created_at);
    f.required("updatedAt", r.updated_at);
    f.optional("selectedModelId", r.selected_model_id);
    f.defaulted("messages", r.messages, infra::json_array);
    f.optional("progressByMessageId", r.progress_by_message_id, ObjectOfArraysCodec{});
    f.optional("operationSnapshotsByMessageId", r.operation_snapshots_by_message_id, ObjectOfArraysCodec{});
    f.optional("contextUsage", r.context_usage);
    f.optional("starred", r.starred);
    f.optional("revision", r.revision);
  }
};

// Keys in the stored order (see StoredChatSession::describe).
infra::OrderedJson stored_chat_session_to_json(const StoredChatSession& chat);

// Reads the record from a parsed value (unknown keys ignored). Errors name the field.
std::expected<StoredChatSession, std::string> stored_chat_session_from_json(const infra::OrderedJson& value);

// Parses the text of `chat.session.json`; a key given twice is an error.
std::expected<StoredChatSession, std::string> parse_stored_chat_session(std::string_view text);

// Blank title -> "New Task"; createdAt 0 -> updatedAt (or 1); updatedAt 0 -> createdAt.
StoredChatSession sanitize_stored_chat_session(StoredChatSession chat);

// Parses ("Failed to parse {path}: {message}") and sanitises the text of the stored chat at `path`.
std::expected<StoredChatSession, std::string> stored_chat_session_from_text(const std::filesystem::path& path,
                                                                           std::string_view text);

// The stored chat for readers of its header fields and its number of messages:
// each message, progress list and snapshot list is kept empty (a message that
// is an object is `{}`), while the whole text is still read and checked.
// Refuses what stored_chat_session_from_text refuses, with its error.
std::expected<StoredChatSession, std::string> stored_chat_header_from_text(const std::filesystem::path& path,
                                                                          std::string_view text);

// Reads, parses ("Failed to parse {path}: {message}") and sanitises a stored chat.
std::expected<StoredChatSession, std::string> read_stored_chat_session(const std::filesystem::path& path);

// A chat nested deeper than a read allows would be lost on its next read: such
// a record is refused with a clear error before anything is written.
std::expected<void, std::string> check_chat_session_storable(const infra::OrderedJson& record);

// Writes the record whole (two-space indentation), replacing the old file
// atomically; refuses a record that fails `check_chat_session_storable`.
std::expected<void, std::string> write_stored_chat_session(const std::filesystem::path& path,
                                                           const StoredChatSession& chat);

// Empty after trimming, or exactly "New session", "New Task" or "New Chat".
bool is_placeholder_chat_title(std::string_view title);

}  // namespace ostrel::runtime
