/*
 * Tells whether a chat save was made from the stored revision, and merges stored messages into one
 * that was not. The merge matches messages by their string id and takes the saver's copy as its
 * base, adding or replacing messages from the stored chat. It does not compare revisions itself,
 * and the result keeps the revision the saver sent.
 */
#include "runtime/stored_chat_merge.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ostrel::runtime {

using infra::OrderedJson;

namespace {

std::optional<std::string> message_id(const OrderedJson& message) {
  if (!message.is_object()) return std::nullopt;
  auto id = message.find("id");
  if (id == message.end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

bool is_finished(const OrderedJson& message) {
  if (!message.is_object()) return false;
  auto status = message.find("completionStatus");
  // An empty status string counts as unfinished, like a missing one.
  return status != message.end() && status->is_string() && !status->get<std::string>().empty();
}

}  // namespace

std::uint64_t stored_chat_revision(const StoredChatSession& chat) { return chat.revision.value_or(0); }

bool is_fresh_chat_save(const StoredChatSession* stored, const StoredChatSession& saved) {
  return stored == nullptr || saved.revision.value_or(0) == stored_chat_revision(*stored);
}

StoredChatSession merge_stale_chat_save(const StoredChatSession& stored, StoredChatSession saved) {
  std::unordered_map<std::string, std::size_t> saved_at;
  // When the saver repeats an id, emplace keeps the index of its first occurrence.
  for (std::size_t i = 0; i < saved.messages.size(); ++i) {
    if (auto id = message_id(saved.messages[i])) saved_at.emplace(*id, i);
  }
  // With replace set, the stored progress list overwrites the saver's, to match a message that was
  // itself replaced; otherwise it only fills a gap. If the stored chat has no list for the id, the
  // saver's stays.
  const auto keep_stored_progress = [&](const std::string& id, bool replace) {
    auto progress = stored.progress_by_message_id.find(id);
    if (progress == stored.progress_by_message_id.end()) return;
    if (replace || !saved.progress_by_message_id.contains(id)) saved.progress_by_message_id[id] = *progress;
  };
  // Each stored message the saver lacks goes after the last stored message
  // before it that the saver has (none: at the start), in stored order.
  std::vector<const OrderedJson*> leading;
  // Keyed by index in the saver's messages. With stored A, B, C and saved A, D, both B and C are
  // filed under index 0, and the result is A, B, C, D.
  std::map<std::size_t, std::vector<const OrderedJson*>> after;
  std::optional<std::size_t> anchor;
  for (const auto& message : stored.messages) {
    auto id = message_id(message);
    if (!id) continue;  // without an id it cannot be told apart from the saver's own messages
    if (auto found = saved_at.find(*id); found != saved_at.end()) {
      anchor = found->second;
      // The replacement happens in place, so the indexes in saved_at and after stay valid.
      if (is_finished(message) && !is_finished(saved.messages[found->second])) {
        saved.messages[found->second] = message;
        keep_stored_progress(*id, true);
      }
      continue;
    }
    (anchor ? after[*anchor] : leading).push_back(&message);
    keep_stored_progress(*id, false);
  }
  if (!leading.empty() || !after.empty()) {
    OrderedJson merged = OrderedJson::array();
    for (const auto* message : leading) merged.push_back(*message);
    for (std::size_t i = 0; i < saved.messages.size(); ++i) {
      // Moving is possible because the old array is replaced right after the loop; the messages
      // put back are copied, since they belong to the stored chat.
      merged.push_back(std::move(saved.messages[i]));
      if (auto kept = after.find(i); kept != after.end()) {
        for (const auto* message : kept->second) merged.push_back(*message);
      }
    }
    saved.messages = std::move(merged);
  }
  saved.updated_at = std::max(saved.updated_at, stored.updated_at);
  return saved;
}

}  // namespace ostrel::runtime
