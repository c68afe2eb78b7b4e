/*
 * Builds the HTML page of a report from stored chats. A session becomes a card: its assistant
 * messages are joined into one Markdown text, rendered to HTML and wrapped in a section.
 * render_html_template joins the cards and puts them into a template that is read again for each
 * page. The title and the report label are escaped on the way in, but summary_html is inserted as
 * it stands, so whatever fills that field must already be HTML.
 */
#include "chat/report/report_template.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/core.h>

#include "chat/report/report_ranges.hpp"
#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/markdown.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_folders.hpp"
#include "runtime/stored_chat_session.hpp"

namespace ostrel::chat {

// The source tree's resource folder, fixed when the program is built.
std::string_view dev_resource_dir();

namespace {

namespace fs = std::filesystem;

// The blank line before the dashes matters: directly under a line of text, Markdown would read
// them as a heading underline instead of a rule.
constexpr std::string_view kTranscriptSeparator = "\n\n---\n\n";

std::string template_error_text(int error) { return std::generic_category().message(error); }

// The search goes on behind the replaced placeholder in the old text, so an inserted value is
// never scanned and may contain the placeholder itself. The placeholder must not be empty, or the
// search would never advance.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, from)) {
    out.append(text, from, at - from);
    out += value;
    from = at + placeholder.size();
  }
  out.append(text, from);
  text = std::move(out);
}

std::expected<std::string, std::string> read_template() {
  if (auto resources = infra::resource_dir()) {
    const fs::path release = *resources / kReportTemplateFileName;
    std::error_code ec;
    // Only a missing release template leads on to the source tree's folder; one that exists but
    // cannot be read is an error. With `ec` a failed check counts as missing instead of throwing.
    if (fs::exists(release, ec)) {
      auto text = infra::read_file_bytes(release);
      if (!text) return std::unexpected(template_error_text(text.error()));
      return std::move(*text);
    }
  }
  auto text = infra::read_file_bytes(fs::path(dev_resource_dir()) / kReportTemplateFileName);
  if (!text)
    return std::unexpected(fmt::format("report: template not found (release resource_dir and dev path both failed): {}",
                                       template_error_text(text.error())));
  return std::move(*text);
}

}  // namespace

std::expected<std::string, std::string> load_session_transcript(std::string_view session_id) {
  // The canonical folder as select_canonical_session_folder picks it, with the
  // stored chat its ranking already read, so each session is read once.
  if (auto valid = runtime::validate_session_id(session_id); !valid) return std::unexpected(valid.error());
  auto sessions = infra::sessions_dir();
  if (!sessions) return std::unexpected(sessions.error());
  auto folders = runtime::find_examined_session_folders(*sessions, session_id);
  if (!folders) return std::unexpected(folders.error());
  const auto* best = runtime::best_ranked_examined_folder(*folders);
  if (!best) return std::unexpected(fmt::format("Session folder not found: {}", session_id));
  // Declared outside the branch because `chat` may point at it until the end of the function. The
  // empty error is never reported: it is either overwritten or not looked at.
  std::expected<runtime::StoredChatSession, std::string> reread = std::unexpected(std::string());
  const auto* chat = &best->chat;
  if (!best->has_chat_file) {
    reread = runtime::read_stored_chat_session(best->path / runtime::kChatSessionFileName);
    chat = &reread;
  }
  if (!*chat) return std::unexpected(chat->error());
  std::string transcript;
  for (const auto& message : (*chat)->messages) {
    // Entries of another shape are skipped one by one, so an odd message does not cost the whole
    // transcript. The type checks stand before each get_ref, which expects a string.
    if (!message.is_object()) continue;
    const auto role = message.find("role");
    const auto content = message.find("content");
    if (role == message.end() || !role->is_string() || role->get_ref<const std::string&>() != "assistant") continue;
    if (content == message.end() || !content->is_string()) continue;
    const auto text = infra::trim_whitespace(content->get_ref<const std::string&>());
    if (text.empty()) continue;
    if (!transcript.empty()) transcript += kTranscriptSeparator;
    transcript += text;
  }
  // Empty when the session holds no assistant text, which is a valid result and not an error.
  return transcript;
}

// The apostrophe is copied unchanged, so the result suits element text and double-quoted
// attributes, not single-quoted ones.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

SessionCard build_session_card(std::string_view session_id, std::string title, std::uint64_t created_at_ms) {
  const auto transcript = load_session_transcript(session_id);
  // A transcript that cannot be loaded gives an empty summary, so one unreadable session does not
  // stop the report; its title and time still appear.
  return {.title = std::move(title),
          .summary_html = infra::render_markdown_html(transcript ? *transcript : std::string(),
                                                      infra::MarkdownFlavor::report_card),
          .created_at_ms = created_at_ms};
}

std::string session_card_html(const SessionCard& card) {
  return fmt::format(
      "<section class=\"session-card\">\n"
      "  <div class=\"card-header\">\n"
      "    <h2 class=\"card-title\">{}</h2>\n"
      "    <time class=\"card-time\">{}</time>\n"
      "  </div>\n"
      "  <div class=\"summary\">{}</div>\n"
      "</section>",
      escape_html(card.title), report_local_time(card.created_at_ms, "%Y-%m-%d %H:%M"), card.summary_html);
}

// The count shown is the caller's number and is not compared with the number of cards.
std::expected<std::string, std::string> render_html_template(std::string_view report_label,
                                                             const std::vector<SessionCard>& cards,
                                                             std::size_t session_count) {
  const std::string generated_at = report_local_time(infra::now_unix_millis(), "%Y-%m-%d %H:%M");
  std::string cards_html;
  for (const auto& card : cards) {
    if (!cards_html.empty()) cards_html += '\n';
    cards_html += session_card_html(card);
  }
  auto page = read_template();
  if (!page) return std::unexpected(page.error());
  replace_all(*page, "{{REPORT_LABEL}}", escape_html(report_label));
  replace_all(*page, "{{GENERATED_AT}}", generated_at);
  replace_all(*page, "{{SESSION_COUNT}}", std::to_string(session_count));
  // Cards go in last, so a chat that mentions "{{GENERATED_AT}}" is not altered by the
  // replacements above.
  replace_all(*page, "{{CARDS_HTML}}", cards_html);
  return std::move(*page);
}

}  // namespace ostrel::chat
