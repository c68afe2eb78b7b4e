#pragma once
// The shareable report of a session: its substantial assistant replies read
// from the `chat.md` transcript, each a section, with the replies' numbered
// sources merged into one renumbered sources block at the end. Also the
// title rule and the text of the last reply or of all replies.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat_request.hpp"

namespace ostrel::chat_export {

inline constexpr std::string_view kDefaultReportTitle = "Chat Report";
inline constexpr std::string_view kNoReportContent = "No assistant report content available for export.";
inline constexpr std::string_view kNoAssistantContent = "No assistant content found";

struct ChatTranscriptSection {
  std::string role;  // "system", "user" or "assistant"
  std::string content;
};

// The text of the first line that begins with "#" and holds more than the
// "#" characters, without them, trimmed.
std::optional<std::string> extract_report_title(std::string_view markdown);

// Appends the collected lines as a section of `role` when they hold anything
// but white space; clears both either way.
void flush_chat_transcript_section(std::vector<ChatTranscriptSection>& sections, std::optional<std::string>& role,
                                   std::vector<std::string_view>& lines);

// The role blocks of a transcript ("## [USER]", "## [ASSISTANT]", "## [SYSTEM]"
// lines outside code fences), the header before the first one dropped.
std::vector<ChatTranscriptSection> parse_chat_transcript(std::string_view transcript);

// The report Markdown of a transcript, or "Export content is empty" /
// "No assistant report content available for export.".
std::expected<std::string, std::string> build_chat_shareable_report_markdown(std::string_view transcript);

struct ExportSpec {
  std::vector<app::ChatMessageInput> messages;
  bool full_session = false;
};

// The last assistant reply, or all of them joined by a blank line; fails with
// "No assistant content found".
std::expected<std::string, std::string> assemble(const ExportSpec& spec);

}  // namespace ostrel::chat_export
