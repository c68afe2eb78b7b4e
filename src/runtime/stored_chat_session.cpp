/*
 * Turns stored chat files into StoredChatSession values and back. A full read loads the text,
 * parses it and fills in a blank title and zero times; a header read tries an outline of the text
 * first and falls back to the full parse. Writing converts to JSON, checks the nesting depth and
 * then replaces the file atomically, without filling in any defaults.
 */
#include "runtime/stored_chat_session.hpp"

#include <fmt/core.h>
#include <fmt/std.h>

#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/json_outline.hpp"
#include "infra/text/utf8.hpp"
#include "infra/files/session_record_names.hpp"

namespace ostrel::runtime {

// Stops the build if the chat file name is changed here without being added to the list of session
// records.
static_assert(infra::is_session_record_name(kChatSessionFileName),
              "a session record missing from the read-only list");

using infra::OrderedJson;

std::optional<infra::Fault> ObjectOfArraysCodec::read(const OrderedJson& json, OrderedJson& out) const {
  // The flag also guards the loop, so a value that is not an object is refused without looking at
  // its elements. An empty object passes, while {"a": [], "b": 2} is refused and leaves out
  // untouched. The fault points into the input, which must outlive it.
  bool arrays = json.is_object();
  for (auto it = json.begin(); arrays && it != json.end(); ++it) arrays = it->is_array();
  if (!arrays) return infra::Fault{.kind = infra::Fault::Kind::wrong_type, .found = &json, .words = "an object of arrays"};
  out = json;
  return std::nullopt;
}

OrderedJson stored_chat_session_to_json(const StoredChatSession& chat) { return infra::write_json(chat); }

std::expected<StoredChatSession, std::string> stored_chat_session_from_json(const OrderedJson& value) {
  return infra::read_json<StoredChatSession>(value);
}

std::expected<StoredChatSession, std::string> parse_stored_chat_session(std::string_view text) {
  return infra::read_json_text<StoredChatSession>(text);
}

StoredChatSession sanitize_stored_chat_session(StoredChatSession chat) {
  if (infra::trim_whitespace(chat.title).empty()) chat.title = std::string(kDefaultChatTitle);
  // The order matters: after this line created_at is not 0, so the next one can copy it. Times 0
  // and 50 become 50 and 50, 50 and 0 also become 50 and 50, and two zeros become 1 and 1.
  if (chat.created_at == 0) chat.created_at = chat.updated_at == 0 ? 1 : chat.updated_at;
  if (chat.updated_at == 0) chat.updated_at = chat.created_at;
  return chat;
}

std::expected<StoredChatSession, std::string> stored_chat_session_from_text(const std::filesystem::path& path,
                                                                           std::string_view text) {
  auto chat = parse_stored_chat_session(text);
  if (!chat) return std::unexpected(fmt::format("Failed to parse {}: {}", path.string(), chat.error()));
  return sanitize_stored_chat_session(std::move(*chat));
}

std::expected<StoredChatSession, std::string> stored_chat_header_from_text(const std::filesystem::path& path,
                                                                          std::string_view text) {
  static constexpr std::string_view kOutlined[] = {"messages", "progressByMessageId", "operationSnapshotsByMessageId"};
  // The record's keys are all the object's own, and the outline repeats none
  // of those, so the outline read as a value stands for a read of its text.
  static const bool keys_all_top_level = [] {
    // Worked out once, on the first call, from the record's own keys.
    const auto& owned = infra::record_detail::owned_keys<StoredChatSession>();
    return owned.maps.empty() && owned.by_path.size() == 1 && owned.by_path.begin()->first.empty();
  }();
  if (auto outline = infra::json_object_outline(text, kOutlined)) {
    // Starts as an error so that an outline that does not parse falls through to the whole read.
    // Its empty text never reaches the caller.
    std::expected<StoredChatSession, std::string> chat = std::unexpected(std::string());
    if (!keys_all_top_level) {
      chat = parse_stored_chat_session(*outline);
    } else if (auto value = infra::parse_ordered_json_limited(*outline)) {
      chat = stored_chat_session_from_json(*value);
    }
    // The same defaults are applied as in the whole read, so title and times agree whichever way
    // was taken.
    if (chat) return sanitize_stored_chat_session(std::move(*chat));
  }
  // Not sure of the text, or refused: read whole, so the answer and its error are the whole read's.
  return stored_chat_session_from_text(path, text);
}

std::expected<StoredChatSession, std::string> read_stored_chat_session(const std::filesystem::path& path) {
  auto text = infra::read_file_to_string(path);
  // A failure to read the file is passed on unchanged; only parse errors get the path put in
  // front.
  if (!text) return std::unexpected(text.error());
  return stored_chat_session_from_text(path, *text);
}

std::expected<void, std::string> check_chat_session_storable(const OrderedJson& json) {
  // A depth equal to the limit is still accepted.
  if (infra::json_depth(json) <= infra::max_json_depth) return {};
  return std::unexpected(
      fmt::format("The chat is nested deeper than {} levels and cannot be stored", infra::max_json_depth));
}

std::expected<void, std::string> write_stored_chat_session(const std::filesystem::path& path,
                                                           const StoredChatSession& chat) {
  auto json = stored_chat_session_to_json(chat);
  // Checked before anything is written, so a refused chat leaves the existing file as it was.
  if (auto storable = check_chat_session_storable(json); !storable) return storable;
  return infra::write_file_atomic(path, infra::json_dump(json, 2), infra::kPrivateFileMode);
}

bool is_placeholder_chat_title(std::string_view title) {
  auto trimmed = infra::trim_whitespace(title);
  // The comparison is exact apart from surrounding whitespace: " New Chat " is a placeholder, "new
  // chat" is not.
  return trimmed.empty() || trimmed == "New session" || trimmed == "New Task" || trimmed == "New Chat";
}

}  // namespace ostrel::runtime
