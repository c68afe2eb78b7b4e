#include "runtime/streamed_answers.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "infra/clock.hpp"
#include "infra/config/settings.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/log/log.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_commands.hpp"
#include "runtime/session_folders.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;
using infra::OrderedJson;

namespace {

constexpr std::string_view kFolderName = "streamed_answers";
constexpr std::string_view kRecordSuffix = ".json";
// Far past the text of any answer; a record larger than this is no record of ours.
constexpr std::uint64_t kRecordMaxBytes = 16ull << 20;

infra::PathResult records_dir() {
  auto state = infra::app_state_dir();
  if (!state) return state;
  return infra::ensure_private_dir(*state / kFolderName);
}

// Request ids are the page's: the file is named by their digest, never by the id itself.
std::string record_name(std::string_view request_id) {
  return infra::sha256_hex(request_id).substr(0, 32) + std::string(kRecordSuffix);
}

const std::string* text_of(const OrderedJson& message, std::string_view key) {
  auto found = message.find(key);
  return found != message.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// The last assistant message of the request, when it was never finished.
OrderedJson* unfinished_answer_of(OrderedJson& messages, std::string_view request_id) {
  if (!messages.is_array()) return nullptr;
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (!it->is_object()) continue;
    const std::string* role = text_of(*it, "role");
    const std::string* request = text_of(*it, "requestId");
    if (!role || *role != "assistant" || !request || *request != request_id) continue;
    return it->contains("completionStatus") ? nullptr : &*it;
  }
  return nullptr;
}

// Marks the message as a page marks an answer that ended before its end: the
// text the user read, then "Error: " and why, and the "interrupted" status.
void mark_cut_off(OrderedJson& message, std::string_view streamed) {
  const std::string_view kept = infra::trim_whitespace_end(streamed);
  const std::string error = "Error: " + std::string(answer_not_running_error);
  message["content"] = infra::is_all_whitespace(kept) ? error : std::string(kept) + "\n\n" + error;
  message["completionStatus"] = "interrupted";
}

enum class Settled { done, keep_record };

Settled settle_one(SessionStore& store, const StreamedAnswer& answer) {
  // An id that names no session folder has no chat to mark, now or at a later start.
  if (auto named = validate_session_id(answer.session_id); !named) {
    infra::log_args("WARN", "[session] Dropped the streamed answer of request {}: {}", answer.request_id,
                    named.error());
    return Settled::done;
  }
  auto chat = get_chat_session_impl(answer.session_id);
  if (!chat) {
    infra::log_args("WARN", "[session] Could not read the chat of a cut answer (request {}): {}", answer.request_id,
                    chat.error());
    return Settled::keep_record;
  }
  if (!*chat) return Settled::done;
  OrderedJson* message = unfinished_answer_of((*chat)->messages, answer.request_id);
  if (!message) return Settled::done;
  const std::string* stored = text_of(*message, "content");
  // Both are what the same stream had sent: the longer one was written later.
  const std::string streamed = stored && stored->size() > answer.text.size() ? *stored : answer.text;
  mark_cut_off(*message, streamed);
  // Saved as the revision it was read at, so it replaces the chat whole.
  auto saved = save_chat_session_impl(store, std::move(**chat));
  if (!saved) {
    infra::log_args("WARN", "[session] Could not mark the cut answer of request {} in session {}: {}",
                    answer.request_id, infra::hash_identifier(answer.session_id), saved.error());
    return Settled::keep_record;
  }
  infra::log_args("INFO", "[session] Marked the answer of request {} in session {} as cut off ({} chars kept)",
                  answer.request_id, infra::hash_identifier(answer.session_id), infra::utf8_char_count(streamed));
  return Settled::done;
}

// An assistant message a page left empty and never finished: the start of
// an answer whose run was killed before any record of it was kept (a version
// of the program that kept none, or a kill before the request began).
bool is_left_empty(const OrderedJson& message) {
  if (!message.is_object() || message.contains("completionStatus")) return false;
  const std::string* role = text_of(message, "role");
  if (!role || *role != "assistant") return false;
  const auto content = message.find("content");
  if (content == message.end() || content->is_null()) return true;
  return content->is_string() && infra::is_all_whitespace(content->get_ref<const std::string&>());
}

// The chats whose file changed since `changed_since` (ms), each answer left
// empty in them marked cut off; false when one could not be settled.
bool settle_answers_left_empty(SessionStore& store, std::uint64_t changed_since) {
  auto sessions = infra::sessions_dir();
  if (!sessions) return false;
  auto folders = list_subdirectories(*sessions);
  if (!folders) return false;
  bool settled = true;
  for (const fs::path& folder : *folders) {
    if (path_mtime_millis(folder / kChatSessionFileName) < changed_since) continue;
    const ExaminedSessionFolder examined = examine_session_folder(folder);
    if (!examined.chat || !examined.owner || !examined.chat->messages.is_array() ||
        std::ranges::none_of(examined.chat->messages, is_left_empty))
      continue;
    // The id's own chat, where another folder of it ranks higher.
    auto chat = get_chat_session_impl(*examined.owner);
    if (!chat) {
      infra::log_args("WARN", "[session] Could not read a chat with an empty cut answer: {}", chat.error());
      settled = false;
      continue;
    }
    if (!*chat) continue;
    std::size_t marked = 0;
    for (OrderedJson& message : (*chat)->messages)
      if (is_left_empty(message)) {
        mark_cut_off(message, "");
        ++marked;
      }
    if (marked == 0) continue;
    const std::string session = infra::hash_identifier((*chat)->id);
    if (auto saved = save_chat_session_impl(store, std::move(**chat)); !saved) {
      infra::log_args("WARN", "[session] Could not mark the empty cut answers of session {}: {}", session,
                      saved.error());
      settled = false;
      continue;
    }
    infra::log_args("INFO", "[session] Marked {} empty answer(s) of session {} as cut off", marked, session);
  }
  return settled;
}

// The records a killed run left in `dir`, each settled into its chat, then removed.
void settle_recorded_answers(SessionStore& store, const fs::path& dir) {
  std::vector<fs::path> records;
  std::error_code ec;
  // The folder itself, never a link standing in its place.
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(kRecordSuffix) && !name.starts_with(".")) records.push_back(it->path());
  }
  // Each read as the core reads its own records: a FIFO, a device or a link
  // standing there is refused without waiting or following it, and removed
  // as an unreadable record is.
  for (const fs::path& path : records) {
    auto text = infra::read_own_record_to_string(path, kRecordMaxBytes);
    std::expected<StreamedAnswer, std::string> answer =
        text ? infra::read_json_text<StreamedAnswer>(*text) : std::unexpected(text.error());
    if (!answer) {
      infra::log_args("WARN", "[session] Dropped an unreadable streamed answer {}: {}", path.filename().string(),
                      answer.error());
    } else if (settle_one(store, *answer) == Settled::keep_record) {
      continue;
    }
    fs::remove(path, ec);
  }
}

// When the last sweep for answers left empty began (ms), in its own record.
constexpr std::string_view kSweptAtName = "answers_swept_at";
// A chat changed this long before the last sweep began is looked at again,
// for file systems whose clock is coarse.
constexpr std::uint64_t kSweepOverlapMillis = 60'000;

std::optional<std::uint64_t> last_sweep_start(const fs::path& record) {
  auto text = infra::read_own_record_to_string(record, 64);
  if (!text) return std::nullopt;
  return infra::parse_unsigned_decimal(infra::trim_whitespace(*text), UINT64_MAX);
}

}  // namespace

std::expected<void, std::string> write_streamed_answer(const StreamedAnswer& answer) {
  auto dir = records_dir();
  if (!dir) return std::unexpected(dir.error());
  return infra::write_file_atomic_unsynced(*dir / record_name(answer.request_id),
                                           infra::json_dump(infra::write_json(answer)));
}

void remove_streamed_answer(std::string_view request_id) {
  auto dir = records_dir();
  if (!dir) return;
  std::error_code ec;
  fs::remove(*dir / record_name(request_id), ec);
  if (ec)
    infra::log_args("WARN", "[session] Could not remove the streamed answer of request {}: {}", request_id,
                    ec.message());
}

void settle_streamed_answers_after_crash(SessionStore& store) {
  auto state = infra::app_state_dir();
  if (!state) return;
  settle_recorded_answers(store, *state / kFolderName);
  // Then the answers no record stands for, in the chats changed since the last start looked.
  const fs::path swept_at = *state / kSweptAtName;
  const std::uint64_t started = infra::now_unix_millis();
  const std::uint64_t since = last_sweep_start(swept_at).value_or(0);
  if (!settle_answers_left_empty(store, since > kSweepOverlapMillis ? since - kSweepOverlapMillis : 0)) return;
  if (auto written = infra::write_file_atomic(swept_at, std::to_string(started)); !written)
    infra::log_args("WARN", "[session] Could not note the sweep for cut answers: {}", written.error());
}

}  // namespace ostrel::runtime
