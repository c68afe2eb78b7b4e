#pragma once
// The page of a "fast" report: each session a card holding its assistant
// replies rendered from Markdown, filled into `report-template.html` of the
// resource folder (the source tree's copy in a development build).
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::chat {

inline constexpr std::string_view kReportTemplateFileName = "report-template.html";

struct SessionCard {
  std::string title;
  std::string summary_html;
  std::uint64_t created_at_ms = 0;  // shown in the local zone
};

// The session's assistant replies with text, trimmed, joined by "\n\n---\n\n"
// (empty when there is none). "Session folder not found: {id}", or the
// session store's error.
std::expected<std::string, std::string> load_session_transcript(std::string_view session_id);

// &, <, > and " as entities; everything else, the apostrophe included, unchanged.
std::string escape_html(std::string_view text);

// The card of one session, its transcript read afresh; a session whose stored
// chat cannot be read gets an empty summary. Raw HTML in a transcript is left
// out of the summary: replies quote fetched pages, and the page is opened
// and shared as a file of the user's.
SessionCard build_session_card(std::string_view session_id, std::string title, std::uint64_t created_at_ms);

// The seven lines of one card, without a final line feed.
std::string session_card_html(const SessionCard& card);

// The template with {{REPORT_LABEL}}, {{GENERATED_AT}}, {{SESSION_COUNT}} and
// {{CARDS_HTML}} replaced in that order, each everywhere in the text so far.
// The template's read error when the resource folder holds one that cannot be
// read; "report: template not found (release resource_dir and dev path both
// failed): {}" when neither it nor the development copy can be read.
std::expected<std::string, std::string> render_html_template(std::string_view report_label,
                                                             const std::vector<SessionCard>& cards,
                                                             std::size_t session_count);

}  // namespace ostrel::chat
