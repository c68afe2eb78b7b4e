#include "runtime/stored_chat_session.hpp"

#include <fmt/core.h>
#include <fmt/std.h>

#include "infra/files/atomic_file.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/json_record.hpp"

namespace ostrel::runtime {

using infra::OrderedJson;

OrderedJson stored_chat_session_to_json(const StoredChatSession& chat) {
  OrderedJson out = OrderedJson::object();
  out["id"] = chat.id;
  out["title"] = chat.title;
  out["createdAt"] = chat.created_at;
  out["updatedAt"] = chat.updated_at;
  if (chat.selected_model_id) out["selectedModelId"] = *chat.selected_model_id;
  out["messages"] = chat.messages;
  out["progressByMessageId"] = chat.progress_by_message_id;
  out["operationSnapshotsByMessageId"] = chat.operation_snapshots_by_message_id;
  if (chat.context_usage) out["contextUsage"] = *chat.context_usage;
  out["starred"] = chat.starred;
  return out;
}

namespace {

// An object whose every value is an array; absent or null reads as empty.
std::expected<OrderedJson, std::string> object_of_arrays(const OrderedJson& value, std::string_view key) {
  auto it = value.find(std::string(key));
  if (it == value.end() || it->is_null()) return OrderedJson::object();
  if (!it->is_object()) return std::unexpected(invalid_type_error(key, "an object of arrays"));
  for (const auto& [_, items] : it->items()) {
    if (!items.is_array()) return std::unexpected(invalid_type_error(key, "an object of arrays"));
  }
  return *it;
}

}  // namespace

std::expected<StoredChatSession, std::string> stored_chat_session_from_json(const OrderedJson& value) {
  if (!value.is_object()) return std::unexpected(std::string("expected a JSON object"));
  StoredChatSession chat;
  auto id = required_string(value, "id");
  if (!id) return std::unexpected(id.error());
  chat.id = *id;
  auto title = required_string(value, "title");
  if (!title) return std::unexpected(title.error());
  chat.title = *title;
  auto created = required_u64(value, "createdAt");
  if (!created) return std::unexpected(created.error());
  chat.created_at = *created;
  auto updated = required_u64(value, "updatedAt");
  if (!updated) return std::unexpected(updated.error());
  chat.updated_at = *updated;
  auto model = optional_string(value, "selectedModelId");
  if (!model) return std::unexpected(model.error());
  chat.selected_model_id = *model;

  if (auto it = value.find("messages"); it != value.end()) {
    if (!it->is_array()) return std::unexpected(invalid_type_error("messages", "an array"));
    chat.messages = *it;
  }
  auto progress = object_of_arrays(value, "progressByMessageId");
  if (!progress) return std::unexpected(progress.error());
  chat.progress_by_message_id = std::move(*progress);
  auto snapshots = object_of_arrays(value, "operationSnapshotsByMessageId");
  if (!snapshots) return std::unexpected(snapshots.error());
  chat.operation_snapshots_by_message_id = std::move(*snapshots);
  if (auto it = value.find("contextUsage"); it != value.end() && !it->is_null()) chat.context_usage = *it;
  auto starred = optional_bool(value, "starred");
  if (!starred) return std::unexpected(starred.error());
  chat.starred = starred->value_or(false);
  return chat;
}

std::expected<StoredChatSession, std::string> parse_stored_chat_session(std::string_view text) {
  auto parsed = parse_json_record(text, {JsonKeyPath{}});
  if (!parsed) return std::unexpected(parsed.error());
  return stored_chat_session_from_json(*parsed);
}

StoredChatSession sanitize_stored_chat_session(StoredChatSession chat) {
  if (infra::trim_whitespace(chat.title).empty()) chat.title = std::string(kDefaultChatTitle);
  if (chat.created_at == 0) chat.created_at = chat.updated_at == 0 ? 1 : chat.updated_at;
  if (chat.updated_at == 0) chat.updated_at = chat.created_at;
  return chat;
}

std::expected<StoredChatSession, std::string> read_stored_chat_session(const std::filesystem::path& path) {
  auto text = infra::read_file_to_string(path);
  if (!text) return std::unexpected(text.error());
  auto chat = parse_stored_chat_session(*text);
  if (!chat) return std::unexpected(fmt::format("Failed to parse {}: {}", path.string(), chat.error()));
  return sanitize_stored_chat_session(std::move(*chat));
}

std::expected<void, std::string> check_chat_session_storable(const OrderedJson& json) {
  if (infra::json_depth(json) <= infra::max_json_depth) return {};
  return std::unexpected(
      fmt::format("The chat is nested deeper than {} levels and cannot be stored", infra::max_json_depth));
}

std::expected<void, std::string> write_stored_chat_session(const std::filesystem::path& path,
                                                           const StoredChatSession& chat) {
  auto json = stored_chat_session_to_json(chat);
  if (auto storable = check_chat_session_storable(json); !storable) return storable;
  return infra::write_file_atomic(path, infra::json_dump(json, 2));
}

bool is_placeholder_chat_title(std::string_view title) {
  auto trimmed = infra::trim_whitespace(title);
  return trimmed.empty() || trimmed == "New session" || trimmed == "New Task" || trimmed == "New Chat";
}

}  // namespace ostrel::runtime
