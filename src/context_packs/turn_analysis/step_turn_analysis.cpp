/*
 * Checks two things about tool work: how many records have a call id that no summary line names,
 * and whether a step's messages lack tool output. The two functions are independent and keep no
 * state. The second reads the message blocks in order and stops at the first tool result or filled
 * envelope section.
 */
#include "context_packs/turn_analysis/step_turn_analysis.hpp"

#include <algorithm>

#include "infra/text/utf8.hpp"

namespace ostrel::context_packs {

namespace {

// A "<lane_tool_envelopes>" section that lists at least one envelope.
bool lists_tool_envelopes(std::string_view text) {
  constexpr std::string_view open = "<lane_tool_envelopes>";
  constexpr std::string_view close = "</lane_tool_envelopes>";
  // The search resumes after an empty or "none" section, so a later filled one still counts.
  for (std::size_t at = text.find(open); at != std::string_view::npos; at = text.find(open, at + 1)) {
    std::string_view section = text.substr(at + open.size());
    // Without a closing tag, find gives npos and the section runs to the end of the text.
    section = section.substr(0, section.find(close));
    while (!section.empty()) {
      const std::size_t end = section.find('\n');
      const std::string_view line = infra::trim_whitespace(section.substr(0, end));
      if (!line.empty() && line != "none") return true;
      if (end == std::string_view::npos) break;
      section.remove_prefix(end + 1);
    }
  }
  return false;
}

}  // namespace

std::uint64_t uncovered_tool_continuity_record_count(const std::vector<std::string>& summary_lines,
                                                     const std::vector<infra::Json>& records) {
  std::uint64_t uncovered = 0;
  for (const infra::Json& record : records) {
    const auto id = record.is_object() ? record.find("tool_call_id") : record.end();
    const std::string_view call_id =
        id != record.end() && id->is_string() ? infra::trim_whitespace(id->get_ref<const std::string&>()) : "";
    // An empty id would be found in every line, so a record with a missing, blank or non-string id
    // counts as uncovered.
    const bool covered = !call_id.empty() && std::ranges::any_of(summary_lines, [&](const std::string& line) {
      return line.find(call_id) != std::string::npos;
    });
    if (!covered) ++uncovered;
  }
  return uncovered;
}

bool cross_request_tool_recovery_needed(std::uint32_t step, bool cross_request_candidate,
                                        const std::vector<llm::AnthropicMessage>& messages) {
  if (!cross_request_candidate || step != 1) return false;
  for (const llm::AnthropicMessage& message : messages)
    for (const llm::ContentBlock& block : message.content) {
      if (std::holds_alternative<llm::ToolResultBlock>(block)) return false;
      if (const auto* text = std::get_if<llm::TextBlock>(&block); text && lists_tool_envelopes(text->text))
        return false;
    }
  // An empty message list also ends here, with true.
  return true;
}

}  // namespace ostrel::context_packs
