/*
 * Turns a session's chat.md into searchable memory: a summary and one fragment per answered turn,
 * each stored with an embedding. A spawned task reads the transcript, parses it into messages and
 * turn pairs, builds a draft, embeds its texts and writes the record under the database write
 * lock. The write epoch taken at spawn time and the transcript's hash travel with the work, and
 * both are checked again under that lock, because embedding is slow and either may have changed.
 * Sessions that failed for a passing cause wait in a mutex-guarded map until the next spawn.
 */
#include "memory/chat_ingest.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "infra/clock.hpp"
#include "infra/concurrency/shutdown.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/hashing.hpp"
#include "infra/log/log.hpp"
#include "infra/log/log_redaction.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/memory_tokenizer.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/utf8.hpp"
#include "llm/oneshot/embeddings.hpp"
#include "memory/memory_state.hpp"
#include "memory/memory_text_guard.hpp"
#include "runtime/user_preferences.hpp"
#include "runtime/upward_slots.hpp"

namespace ostrel::memory {
namespace {

// The `...Chars` limits count characters, not bytes, so Chinese text gets the same length as
// English; `kRecentGoals` and `kSignalTokens` count entries.
constexpr std::size_t kGoalChars = 180;
constexpr std::size_t kRecentGoalChars = 160;
constexpr std::size_t kRecentGoals = 2;
constexpr std::size_t kSignalTokens = 14;
constexpr std::size_t kTitleChars = 120;
constexpr std::size_t kSkillChars = 80;
constexpr std::size_t kSummaryChars = 900;
constexpr std::size_t kFragmentUserChars = 260;
constexpr std::size_t kFragmentAssistantChars = 900;
constexpr std::size_t kShortestAnswerChars = 40;
// The parts can reach 120 + 80 + 260 + 900 = 1360 characters before labels, blank lines and the
// time are added, so this cap can still cut the end of the answer, which comes last.
constexpr std::size_t kFragmentChars = 1400;

bool starts_role_line(std::string_view trimmed) { return trimmed.starts_with("## ["); }

// The role of a "## [ROLE]" line, upper-cased; none for any other line.
std::optional<std::string> role_of_line(std::string_view line) {
  const std::string_view trimmed = infra::trim_whitespace(line);
  if (!starts_role_line(trimmed) || trimmed.size() <= 4 || !trimmed.ends_with(']')) return std::nullopt;
  // For "## [USER]", nine characters long, this takes 9 - 5 = 4 characters from position 4:
  // "USER". "## []" gives an empty role, which the parser does not accept as a role.
  return infra::ascii_uppercase(infra::trim_whitespace(trimmed.substr(4, trimmed.size() - 5)));
}

// Replaces in one pass from left to right and does not search the inserted text again. `from` must
// not be empty, since `start` would then stop advancing and the loop would not end.
void replace_every(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, start)) {
    out.append(text, start, pos - start);
    out.append(to);
    start = pos + from.size();
  }
  // Each match moves `start` past a non-empty `from`, so zero means there was no match and `text`
  // can stay as it is.
  if (start == 0) return;
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

// Falls back step by step: the header's time if it can be normalised, then the file's modification
// time, then the present. A malformed header therefore never leaves the field empty.
std::string text_or_file_time(const std::optional<std::string>& value, const std::filesystem::path& chat_path) {
  if (value)
    if (auto normalized = normalize_timestamp(*value)) return *normalized;
  if (auto modified = file_modified_at_rfc3339(chat_path)) return *modified;
  return infra::format_rfc3339(infra::now());
}

// Reads the session id, title, skill and times from `draft`, so those must be filled in first.
// `index` is the turn's place among all pairs; a turn dropped here leaves a gap in the stored
// indexes instead of shifting the later ones.
std::optional<FragmentRecord> build_fragment(const SessionSnapshotRecord& draft, const TurnPair& pair,
                                             std::size_t index) {
  std::string user = sanitize_text(pair.user, kFragmentUserChars);
  std::string assistant = sanitize_text(pair.assistant, kFragmentAssistantChars);
  // The length is measured after sanitizing, so an answer made up mostly of removed markers can
  // fall short: 39 characters are dropped, 40 are kept.
  if (user.empty() || assistant.empty() || infra::utf8_char_count(assistant) < kShortestAnswerChars)
    return std::nullopt;
  std::vector<std::string> parts;
  if (auto title = sanitize_text(draft.title, kTitleChars); !title.empty()) parts.push_back("Session: " + title);
  if (auto skill = sanitize_text(draft.skill_context, kSkillChars); !skill.empty()) parts.push_back("Skill: " + skill);
  if (auto updated = infra::trim_whitespace(draft.updated_at); !updated.empty())
    parts.push_back(fmt::format("Updated: {}", updated));
  parts.push_back("User:\n" + user);
  parts.push_back("Assistant:\n" + assistant);
  std::string text = infra::truncate_chars(fmt::format("{}", fmt::join(parts, "\n\n")), kFragmentChars);
  if (infra::trim_whitespace(text).empty()) return std::nullopt;
  FragmentRecord fragment;
  // The index keeps two turns with the same text apart. The hashed text also contains the title,
  // skill and update time, so a change in one of these gives the fragment a new id even if the
  // turn itself is unchanged.
  fragment.fragment_id = compute_text_hash(fmt::format("{}:{}:{}", draft.session_id, index, text));
  fragment.user_text = std::move(user);
  fragment.assistant_text = std::move(assistant);
  fragment.fragment_text = std::move(text);
  fragment.created_at = draft.created_at;
  fragment.updated_at = draft.updated_at;
  fragment.fragment_index = index;
  return fragment;
}

// Treats a missing and an unreadable file alike, which suits the check before a write: in both
// cases the draft can no longer be compared with the transcript.
std::optional<std::string> read_transcript_if_present(const std::filesystem::path& chat_path) {
  std::error_code ec;
  if (!std::filesystem::exists(chat_path, ec) || ec) return std::nullopt;
  auto text = infra::read_file_to_string(chat_path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Sessions whose last index write failed for a cause that passes, with the
// write epoch their task started under: each is tried again with the next
// sync of any session, unless memory was cleared, disabled or rebuilt since.
struct PendingRetry {
  ChatIngestInputs inputs;
  std::uint64_t epoch = 0;
};

std::mutex& pending_retries_mutex() {
  static auto* mutex = new std::mutex();  // never destroyed: tasks may end during shutdown
  return *mutex;
}

// Keyed by session id, so a session waits at most once. The returned reference may be used only
// while `pending_retries_mutex` is held.
std::map<std::string, PendingRetry>& pending_retries() {
  static auto* retries = new std::map<std::string, PendingRetry>();
  return *retries;
}

void remember_for_retry(const ChatIngestInputs& inputs, std::uint64_t epoch) {
  std::lock_guard lock(pending_retries_mutex());
  // A later failure of the same session overwrites the earlier entry, so the retry uses the newest
  // title, skill and epoch.
  pending_retries()[inputs.session_id] = PendingRetry{inputs, epoch};
}

// Takes the retries still wanted under `epoch`, leaving out `session_id`
// (its own new task covers it); the others are dropped.
std::vector<ChatIngestInputs> take_pending_retries(std::string_view session_id, std::uint64_t epoch) {
  std::lock_guard lock(pending_retries_mutex());
  std::vector<ChatIngestInputs> due;
  for (auto& [id, retry] : pending_retries())
    if (id != session_id && retry.epoch == epoch) due.push_back(std::move(retry.inputs));
  // Empties the map, including entries of another epoch. A retry that fails again for a passing
  // cause is put back by `report_outcome`.
  pending_retries().clear();
  return due;
}

// Runs at the end of each index task that a shutdown did not stop. A passing embedding error
// queues the session again, while another error is written to the state and reported to the
// windows.
void report_outcome(const ChatIngestInputs& inputs, std::uint64_t epoch,
                    const std::expected<std::size_t, std::string>& outcome) {
  if (outcome) {
    // Zero covers an unchanged transcript, memory that is off and a dropped write, so these
    // frequent cases stay out of the log.
    if (*outcome == 0) return;
    infra::log_args("INFO", "[memory] Indexed session chat.md into SQLite memory (session={}, fragments={})",
                    infra::hash_identifier(inputs.session_id), *outcome);
    infra::log_event("INFO", "memory.update", infra::Json{{"status", "indexed"}, {"fragments", *outcome}});
    return;
  }
  infra::log_args("INFO", "[memory] Failed to index chat.md into SQLite memory: {}", outcome.error());
  // The embedding service down, busy or failing for a while: memory stays
  // on, and the session is indexed again with the next sync.
  if (llm::is_transient_embedding_error(outcome.error())) {
    infra::log_event("WARN", "memory.update",
                     infra::Json{{"status", "index_retry_pending"},
                                 {"error_code", infra::truncate_value(outcome.error(), 120)}});
    remember_for_retry(inputs, epoch);
    record_transient_memory_failure(outcome.error(), epoch);
    return;
  }
  infra::log_event("WARN", "memory.update",
                   infra::Json{{"status", "index_failed"}, {"error_code", infra::truncate_value(outcome.error(), 120)}});
  (void)write_state_snapshot("failed", 0, outcome.error());
  // The state file may sit on the same full disk: the windows are told directly too.
  runtime::report_write_failure({inputs.session_id, "memory", outcome.error()});
}

}  // namespace

// The alt text may be empty but the target may not: "![](a.png)" matches, "![x]()" does not. The
// target ends at the first closing parenthesis.
const infra::Regex& markdown_image_re() {
  static const infra::Regex regex = infra::Regex::fixed(R"(!\[[^\]]*\]\([^)]+\))");
  return regex;
}

// Matches a whole path that passes through a session folder, with either slash and an optional
// drive letter, such as "/home/u/sessions/session-42/chat.md". A slash before "sessions" is
// required. White space and ")" end the match, so the closing bracket of a Markdown link stays
// outside it.
const infra::Regex& session_path_re() {
  static const infra::Regex regex = infra::Regex::fixed(
      R"((?i)(?:[A-Za-z]:)?(?:[/\\][^\s)]+)*[/\\]sessions[/\\]session-[^/\\\s)]+(?:[/\\][^\s)]+)*)");
  return regex;
}

// Walks the lines with one open message at a time. Lines before the first recognised role line,
// such as the title and header fields, belong to no message and are passed over.
std::vector<ChatMessage> parse_chat_markdown_messages(std::string_view text) {
  std::vector<ChatMessage> messages;
  std::optional<std::string> role;
  std::vector<std::string_view> lines;
  // Stores the open message if it has more than white space, then clears the lines in either case
  // so that nothing leaks into the next one.
  auto close = [&] {
    if (role) {
      std::string content = fmt::format("{}", fmt::join(lines, "\n"));
      const std::string_view trimmed = infra::trim_whitespace(content);
      if (!trimmed.empty()) messages.push_back({*role, std::string(trimmed)});
    }
    lines.clear();
  };
  for (const std::string_view line : infra::split_lines_without_cr(text)) {
    const auto line_role = role_of_line(line);
    // A bracketed heading with another role, such as "## [NOTE]", does not end the message; it is
    // kept as part of its content.
    if (line_role && (*line_role == "USER" || *line_role == "ASSISTANT" || *line_role == "SYSTEM")) {
      close();
      role = infra::ascii_lowercase(*line_role);
    } else if (role) {
      lines.push_back(line);
    }
  }
  // No role line follows the last message, so it has to be closed here or it would be lost.
  close();
  return messages;
}

// Joins all answers up to the next user message into one pair. User A, assistant x, assistant y,
// user B gives the single pair (A, "x\n\ny"): B has no answer yet and is left out. System messages
// are ignored, as are assistant messages before the first user.
std::vector<TurnPair> build_turn_pairs(const std::vector<ChatMessage>& messages) {
  std::vector<TurnPair> pairs;
  std::optional<std::string> user;
  std::vector<std::string_view> answers;
  auto close = [&] {
    if (user) {
      std::string joined = fmt::format("{}", fmt::join(answers, "\n\n"));
      const std::string_view trimmed = infra::trim_whitespace(joined);
      if (!trimmed.empty()) pairs.push_back({*user, std::string(trimmed)});
    }
    answers.clear();
  };
  for (const auto& message : messages) {
    if (message.role == "user") {
      // Must run before `user` is overwritten, because it pairs the answers gathered so far with
      // the previous question.
      close();
      user = message.content;
    } else if (message.role == "assistant" && user) {
      answers.push_back(message.content);
    }
  }
  close();
  return pairs;
}

// Looks only at the range U+4E00 to U+9FFF; Han characters in the extension blocks do not count.
bool contains_block_han(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = infra::utf8_code_point_at(text, pos);
    if (c >= 0x4E00 && c <= 0x9FFF) return true;
    // The minimum of one byte keeps the loop moving should a length of zero come back for
    // malformed input.
    pos += std::max<std::size_t>(1, infra::utf8_char_length(text, pos));
  }
  return false;
}

// Puts tokens with Han characters first, then longer ones, then byte order: {"ab", "abc", "数据"}
// becomes "数据", "abc", "ab". Set members are distinct, so no two compare equal and the cut to
// `kSignalTokens` gives the same result on each run.
std::vector<std::string> signal_tokens_in_priority_order(const std::set<std::string>& tokens) {
  std::vector<std::string> ordered(tokens.begin(), tokens.end());
  std::sort(ordered.begin(), ordered.end(), [](const std::string& a, const std::string& b) {
    const bool a_han = contains_block_han(a), b_han = contains_block_han(b);
    if (a_han != b_han) return a_han;
    const std::size_t a_len = infra::utf8_char_count(a), b_len = infra::utf8_char_count(b);
    if (a_len != b_len) return a_len > b_len;
    return a < b;
  });
  return ordered;
}

std::string sanitize_text(std::string_view text, std::size_t max_chars) {
  // Secrets go first, while the lines a header value ends with are still there;
  // tags are matched across line breaks too.
  std::string cleaned = neutralize_memory_tags(infra::redact_secrets(text));
  // Each removed marker becomes a space, not nothing, so the words on either side do not run
  // together.
  replace_every(cleaned, "```", " ");
  std::replace(cleaned.begin(), cleaned.end(), '\r', ' ');
  std::replace(cleaned.begin(), cleaned.end(), '\t', ' ');
  for (std::string_view marker : {"@session/", "@folder:", "@upload:", "tool_result_v2", "path_handles"})
    replace_every(cleaned, marker, " ");
  // Folds the text into one line: lines are trimmed, blank ones dropped and the rest joined by a
  // space, so " a \n\n b" becomes "a b". Runs of spaces inside a line stay.
  std::vector<std::string_view> pieces;
  std::string_view rest = cleaned;
  while (true) {
    const std::size_t end = rest.find('\n');
    const std::string_view piece = infra::trim_whitespace(rest.substr(0, end));
    if (!piece.empty()) pieces.push_back(piece);
    // Has to leave before the next step: `npos + 1` wraps to zero, and the loop would read the
    // last line forever.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  const std::string joined = fmt::format("{}", fmt::join(pieces, " "));
  // The cut comes last so that the limit applies to the text that is kept, and so that redaction
  // has seen each secret whole, not a shortened piece it might miss.
  return infra::truncate_chars(infra::trim_whitespace(joined), max_chars);
}

// Returns the first non-blank value of a header line. A label with nothing after it does not end
// the search, so a later line with the same label can still supply the value.
std::optional<std::string> extract_header_value(std::string_view text, std::string_view label) {
  for (const std::string_view line : infra::split_lines_without_cr(text)) {
    const std::string_view trimmed = infra::trim_whitespace(line);
    // Conversation text starts here, and a message that happens to begin with "Created:" must not
    // pass for a header. A heading with an unrecognised role ends the header too.
    if (trimmed.size() >= 4 && starts_role_line(trimmed)) break;
    if (!trimmed.starts_with(label)) continue;
    const std::string_view value = infra::trim_whitespace(trimmed.substr(label.size()));
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

// Accepts RFC 3339, whose own offset is kept, or a plain "YYYY-MM-DD HH:MM:SS" read as local time.
// Gives no value for other text, which lets the caller fall back to the file time.
std::optional<std::string> normalize_timestamp(std::string_view text) {
  const std::string_view trimmed = infra::trim_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  if (auto parsed = infra::parse_rfc3339(trimmed)) return infra::format_rfc3339(parsed->instant, parsed->offset_minutes);
  std::tm wanted{};
  int consumed = 0;
  const std::string copy(trimmed);
  // Six parsed fields are not enough: "2024-01-05 10:00:00 x" also yields six, but `%n` reports 19
  // characters read out of 21. The fixed length of 19 turns away unpadded forms such as "2024-1-5
  // 10:00:00".
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &wanted.tm_year, &wanted.tm_mon, &wanted.tm_mday,
                  &wanted.tm_hour, &wanted.tm_min, &wanted.tm_sec, &consumed) != 6 ||
      static_cast<std::size_t>(consumed) != copy.size() || copy.size() != 19)
    return std::nullopt;
  // `std::tm` counts years from 1900 and months from zero, so 2024-03 becomes 124 and 2.
  wanted.tm_year -= 1900;
  wanted.tm_mon -= 1;
  // The local time must exist exactly once: try it as standard and as summer
  // time and keep the readings that give back the same wall-clock fields.
  std::set<std::time_t> readings;
  long offset_seconds = 0;
  for (int dst : {0, 1}) {
    // `mktime` rewrites its argument when it adjusts a time, so each try works on a copy and
    // `wanted` stays intact for the comparison.
    std::tm attempt = wanted;
    attempt.tm_isdst = dst;
    const std::time_t t = std::mktime(&attempt);
    if (t == static_cast<std::time_t>(-1)) continue;
    std::tm back{};
    if (!localtime_r(&t, &back)) continue;
    if (back.tm_year == wanted.tm_year && back.tm_mon == wanted.tm_mon && back.tm_mday == wanted.tm_mday &&
        back.tm_hour == wanted.tm_hour && back.tm_min == wanted.tm_min && back.tm_sec == wanted.tm_sec) {
      readings.insert(t);
      offset_seconds = back.tm_gmtoff;
    }
  }
  // Where clocks jump from 02:00 to 03:00, 02:30 has no reading; where an hour repeats, it has
  // two. Both are refused instead of guessed. With one reading left, `offset_seconds` belongs to
  // it: 3600 becomes an offset of 60 minutes.
  if (readings.size() != 1) return std::nullopt;
  return infra::format_rfc3339(std::chrono::system_clock::from_time_t(*readings.begin()),
                               static_cast<int>(offset_seconds / 60));
}

std::string compute_text_hash(std::string_view text) { return infra::sha256_hex(text); }

std::optional<std::string> file_modified_at_rfc3339(const std::filesystem::path& path) {
  std::error_code ec;
  const auto modified = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  // The file clock may count from another epoch than the system clock, so the value has to be
  // converted, not just cast.
  const auto system = std::chrono::file_clock::to_sys(modified);
  return infra::format_rfc3339(std::chrono::time_point_cast<infra::SystemTime::duration>(system));
}

// Builds the record without embeddings. Title, skill and times are settled first because the
// summary and the fragments both draw on them. Gives nothing for a transcript without an answered
// turn.
std::optional<SessionSnapshotRecord> build_session_snapshot_from_chat(std::string_view session_id,
                                                                     const std::filesystem::path& chat_path,
                                                                     std::string_view text,
                                                                     const std::optional<std::string>& title,
                                                                     const std::optional<std::string>& skill_context) {
  const auto pairs = build_turn_pairs(parse_chat_markdown_messages(text));
  if (pairs.empty()) return std::nullopt;
  SessionSnapshotRecord draft;
  // Hashes the raw transcript, not the cleaned text, because the sync compares this value with a
  // hash of the file as it stands on disk.
  draft.content_hash = compute_text_hash(text);
  draft.turn_count = pairs.size();

  // The transcript's own header wins over the caller's value, and "Loaded Skills:" over "Active
  // Skill:".
  if (auto loaded = extract_header_value(text, "Loaded Skills:")) draft.skill_context = *loaded;
  else if (auto active = extract_header_value(text, "Active Skill:")) draft.skill_context = *active;
  else if (skill_context && !infra::trim_whitespace(*skill_context).empty())
    draft.skill_context = std::string(infra::trim_whitespace(*skill_context));

  // Here the caller's title wins. Without one, the first "# " heading before the conversation is
  // used, and the session id if there is none.
  if (title && !infra::trim_whitespace(*title).empty()) {
    draft.title = std::string(infra::trim_whitespace(*title));
  } else {
    for (const std::string_view line : infra::split_lines_without_cr(text)) {
      const std::string_view trimmed = infra::trim_whitespace(line);
      if (starts_role_line(trimmed)) break;
      if (!trimmed.starts_with("# ")) continue;
      const std::string_view rest = infra::trim_whitespace(trimmed.substr(2));
      if (!rest.empty()) {
        draft.title = std::string(trimmed.substr(2));
        break;
      }
    }
    if (draft.title.empty()) draft.title = std::string(session_id);
  }

  draft.created_at = text_or_file_time(extract_header_value(text, "Created:"), chat_path);
  draft.updated_at = text_or_file_time(extract_header_value(text, "Last Updated:"), chat_path);

  std::vector<std::string> goals;
  for (const auto& pair : pairs)
    if (auto goal = sanitize_text(pair.user, kGoalChars); !goal.empty()) goals.push_back(std::move(goal));
  std::string first_goal = goals.empty() ? "" : sanitize_text(goals.front(), kGoalChars);
  std::vector<std::string> recent_goals;
  // Walks back from the newest goal until two different ones are found: A, B, C, C yields C and B,
  // which the reversal below puts in the order B, C. In a short session the first goal can appear
  // here as well.
  for (auto it = goals.rbegin(); it != goals.rend() && recent_goals.size() < kRecentGoals; ++it) {
    std::string goal = sanitize_text(*it, kRecentGoalChars);
    if (!goal.empty() && std::find(recent_goals.begin(), recent_goals.end(), goal) == recent_goals.end())
      recent_goals.push_back(std::move(goal));
  }
  std::reverse(recent_goals.begin(), recent_goals.end());

  std::vector<std::string_view> signal_parts;
  for (std::string_view part : {std::string_view(draft.title), std::string_view(draft.skill_context),
                                std::string_view(first_goal)})
    if (auto trimmed = infra::trim_whitespace(part); !trimmed.empty()) signal_parts.push_back(trimmed);
  for (const auto& goal : recent_goals)
    if (auto trimmed = infra::trim_whitespace(goal); !trimmed.empty()) signal_parts.push_back(trimmed);
  std::vector<std::string> tokens =
      signal_tokens_in_priority_order(infra::signal_token_set(fmt::format("{}", fmt::join(signal_parts, " ")), true));
  if (tokens.size() > kSignalTokens) tokens.resize(kSignalTokens);

  std::vector<std::string> lines;
  if (auto t = sanitize_text(draft.title, kTitleChars); !t.empty()) lines.push_back("title: " + t);
  if (auto s = sanitize_text(draft.skill_context, kSkillChars); !s.empty()) lines.push_back("skill: " + s);
  if (!first_goal.empty()) lines.push_back("first_goal: " + first_goal);
  if (!recent_goals.empty()) lines.push_back(fmt::format("recent_goals: {}", fmt::join(recent_goals, " | ")));
  if (!tokens.empty()) lines.push_back(fmt::format("signals: {}", fmt::join(tokens, " ")));
  // The order of lines decides what the cap costs. The title, skill and goals can take about 127 +
  // 87 + 192 + 337 characters plus 4 line breaks, 747 in all, so it is the signals at the end that
  // get cut.
  draft.summary_text = infra::truncate_chars(fmt::format("{}", fmt::join(lines, "\n")), kSummaryChars);

  draft.session_id = std::string(session_id);  // as given for the fragment ids
  for (std::size_t i = 0; i < pairs.size(); ++i)
    if (auto fragment = build_fragment(draft, pairs[i], i)) draft.fragments.push_back(std::move(*fragment));
  if (infra::trim_whitespace(draft.summary_text).empty() && draft.fragments.empty()) return std::nullopt;
  // Trimmed only now, after the fragment ids were hashed with the id as given. The record and its
  // fragments must carry the same value, hence the loop that follows.
  draft.session_id = std::string(infra::trim_whitespace(session_id));
  for (auto& fragment : draft.fragments) fragment.session_id = draft.session_id;
  draft.chat_path = infra::path_text(chat_path);
  return draft;
}

// Sends the texts in consecutive chunks, so vector i belongs to text i as long as each answer
// keeps its order and length. One failed chunk discards the vectors already received; the number
// of vectors is left to the caller to check.
std::expected<std::vector<std::vector<float>>, std::string> embed_memory_texts(const llm::LlmService& service,
                                                                              const std::vector<std::string>& texts,
                                                                              const std::stop_token& stop) {
  std::vector<std::vector<float>> vectors;
  for (std::size_t start = 0; start < texts.size(); start += embedding_chunk_size) {
    const auto end = std::min(texts.size(), start + embedding_chunk_size);
    const std::vector<std::string> chunk(texts.begin() + static_cast<std::ptrdiff_t>(start),
                                         texts.begin() + static_cast<std::ptrdiff_t>(end));
    auto answered = llm::embed_texts(service, "", chunk, stop);
    if (!answered) return std::unexpected(answered.error());
    for (auto& vector : *answered) vectors.push_back(std::move(vector));
  }
  return vectors;
}

std::expected<SessionSnapshotRecord, std::string> build_indexed_session_snapshot(const llm::LlmService& service,
                                                                                const SessionSnapshotRecord& draft,
                                                                                const std::stop_token& stop) {
  // The summary takes place 0 and fragment i takes place i + 1. The vectors are handed out below
  // by the same rule, so both sides must change together.
  std::vector<std::string> texts{draft.summary_text};
  for (const auto& fragment : draft.fragments) texts.push_back(fragment.fragment_text);
  auto vectors = embed_memory_texts(service, texts, stop);
  if (!vectors) return std::unexpected(vectors.error());
  // Guards the indexing below: with one vector too few, the last fragment would read past the end.
  if (vectors->size() != texts.size()) return std::unexpected(std::string(embedding_size_mismatch_error));
  if (vectors->empty()) return std::unexpected(std::string(missing_summary_embedding_error));
  SessionSnapshotRecord record = draft;
  record.summary_embedding = std::move(vectors->front());
  for (std::size_t i = 0; i < record.fragments.size(); ++i) record.fragments[i].embedding = std::move((*vectors)[i + 1]);
  return record;
}

// Gives a reliable answer only while the caller holds the database write lock. True means the
// prepared record is out of date and should be dropped quietly; an unreadable state is an error,
// not a reason to skip.
std::expected<bool, std::string> should_skip_pending_index_write(std::uint64_t epoch,
                                                                 const std::filesystem::path& chat_path,
                                                                 std::string_view content_hash) {
  if (epoch != memory_write_epoch().load()) return true;
  if (!memory_enabled_preference()) return true;
  auto state = read_state();
  if (!state) return std::unexpected(state.error());
  if (state->setup_state != "ready") return true;
  auto text = read_transcript_if_present(chat_path);
  if (!text) return true;
  // A different hash means the transcript changed during embedding, so the vectors describe text
  // that is no longer there.
  return compute_text_hash(*text) != content_hash;
}

// Returns the number of fragments written for this session, or 0 when there was nothing to do. The
// slow embedding runs without the write lock, which is why the conditions are checked once before
// it and again after it.
std::expected<std::size_t, std::string> sync_chat_markdown_snapshot(const ChatIngestInputs& inputs,
                                                                    std::uint64_t epoch,
                                                                    const std::stop_token& stop) {
  auto status = get_semantic_memory_status();
  if (!status) return std::unexpected(status.error());
  if (!status->enabled || status->setup_state != "ready") return 0;

  const auto chat_path = inputs.session_dir / "chat.md";
  std::error_code ec;
  // A session without a transcript is a normal case and gives 0, while one that exists but cannot
  // be read is an error.
  if (!std::filesystem::exists(chat_path, ec) || ec) return 0;
  auto text = infra::read_file_to_string(chat_path);
  if (!text) return std::unexpected(text.error());
  const std::string hash = compute_text_hash(*text);
  {
    auto db = open_connection();
    if (!db) return std::unexpected(db.error());
    auto stored = load_existing_content_hash(*db, inputs.session_id);
    if (!stored) return std::unexpected(stored.error());
    // An unchanged transcript costs no embedding request. Only the file's text counts, so a new
    // title or skill from the caller does not by itself lead to a new write.
    if (*stored == hash) return 0;
  }

  auto draft = build_session_snapshot_from_chat(inputs.session_id, chat_path, *text, inputs.title, inputs.skill_context);
  if (!draft) return 0;
  auto service = llm::from_env();
  if (!service) return std::unexpected(service.error());
  auto record = build_indexed_session_snapshot(*service, *draft, stop);
  if (!record) return std::unexpected(record.error());

  // Held until the function returns, so the check, the snapshot and the state update form one step
  // for others that take this lock. Checking before taking it would let a clear slip in between.
  auto lock = acquire_memory_db_write_lock();
  auto skip = should_skip_pending_index_write(epoch, chat_path, hash);
  if (!skip) return std::unexpected(skip.error());
  if (*skip) {
    infra::log_args("DEBUG", "[memory] Dropped a pending chat.md index write: memory or the transcript changed meanwhile");
    return 0;
  }
  auto db = open_connection();
  if (!db) return std::unexpected(db.error());
  if (auto written = upsert_session_snapshot(*db, *record); !written) return std::unexpected(written.error());
  if (auto meta = set_meta_value(*db, "enabled", "true"); !meta) return std::unexpected(meta.error());
  // Counted after the upsert so that the state holds the total over all sessions, including this
  // one; the return value covers this session alone.
  auto fragments = count_fragment_entries(*db);
  if (!fragments) return std::unexpected(fragments.error());
  if (auto state = write_state_snapshot("ready", *fragments, std::nullopt); !state)
    return std::unexpected(state.error());
  return record->fragments.size();
}

infra::TaskRunner& chat_ingest_tasks() {
  // Never destroyed (nothing joins threads at static destruction); stopped
  // with the other background workers when the program ends.
  static auto* runner = [] {
    auto* tasks = new infra::TaskRunner("memory index tasks", 64);
    // Allocated and never deleted, so its destructor does not run and the runner stays registered
    // for as long as the process lives.
    new infra::WorkerRegistry::Registration(infra::background_workers().add("memory index tasks", *tasks));
    return tasks;
  }();
  return *runner;
}

// Returns without a word if memory is off, not ready or its state cannot be read. These checks
// come before the retries are taken, so waiting sessions stay in the map in that case.
void spawn_chat_markdown_ingest(const ChatIngestInputs& inputs) {
  auto state = read_state();
  if (!state) return;
  if (!memory_enabled_preference()) return;
  if (state->setup_state != "ready") return;
  // Read once here, not inside the task: if the epoch moves on while the task waits or embeds, its
  // value no longer matches and the write is dropped.
  const std::uint64_t epoch = memory_write_epoch().load();
  std::vector<ChatIngestInputs> due = take_pending_retries(inputs.session_id, epoch);
  due.push_back(inputs);
  // The reference is not const because each entry is moved into its task, which must own its
  // inputs after this function has returned.
  for (ChatIngestInputs& task_inputs : due) {
    (void)chat_ingest_tasks().spawn([task_inputs = std::move(task_inputs), epoch](std::stop_token stop) {
      auto outcome = sync_chat_markdown_snapshot(task_inputs, epoch, stop);
      // A stop at shutdown is no failure of the index: nothing is recorded.
      if (!outcome && stop.stop_requested()) return;
      report_outcome(task_inputs, epoch, outcome);
    });
  }
}

}  // namespace ostrel::memory
