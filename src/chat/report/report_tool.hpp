#pragma once
// The `report` tool: "collect" asks the user for a range of sessions and a
// mode and answers the chosen report (its `ReportSpec`); "render_fast" fills
// the template from it; "render_html" stores a page the model wrote. The
// chosen report travels through the model: the tool keeps nothing between
// calls.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat_events.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "chat/tool_calls/tool_registry.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "llm/step_result.hpp"

namespace ostrel::chat {

enum class ReportMode { fast, ai };

}  // namespace ostrel::chat

template <>
struct ostrel::infra::EnumSpelling<ostrel::chat::ReportMode> {
  static constexpr std::string_view type_name = "ReportMode";
  static constexpr std::array<std::string_view, 2> names{"fast", "ai"};
};

namespace ostrel::chat {

struct ReportSessionEntry {
  std::string id;
  std::string title;
  std::uint64_t created_at_ms = 0;
  std::string created_at_display;  // local "%Y-%m-%d %H:%M"
  std::optional<std::string> transcript;  // "ai" mode only, when readable

  static constexpr infra::RecordForm form{.name = "ReportSessionEntry"};
  static void describe(auto& f, auto& r) {
    f.required("id", r.id);
    f.required("title", r.title);
    f.required("created_at_ms", r.created_at_ms);
    f.required("created_at_display", r.created_at_display);
    f.optional("transcript", r.transcript);
  }
};

struct ReportSpec {
  std::string report_type;  // as the collect call gave it
  std::string report_label;
  ReportMode mode = ReportMode::fast;
  std::vector<ReportSessionEntry> sessions;  // in the order the answer chose them

  static constexpr infra::RecordForm form{.name = "ReportSpec"};
  static void describe(auto& f, auto& r) {
    f.required("report_type", r.report_type);
    f.required("report_label", r.report_label);
    f.required("mode", r.mode);
    f.required("sessions", r.sessions);
  }
};

// One question to the user, its answer as text: the chosen id, several ids
// joined by ", ", or the typed text. A cancelled question is
// "E_REQUEST_CANCELLED"; the question's own errors pass through.
std::expected<std::string, std::string> ask_one(ChatApp& app, ChatManager& manager, std::string_view request_id,
                                                std::string_view tool_call_id, std::string_view question,
                                                std::vector<app::AskOption> options, std::string_view kind);

// The tool body; texts follow the interface language ("zh", "ja", else English).
std::expected<infra::Json, std::string> tool_report_with_language(ChatApp& app, ChatManager& manager,
                                                                  std::string_view request_id,
                                                                  const llm::ToolUseRequest& call,
                                                                  std::optional<std::string_view> ui_language);

void register_report_tool(ToolHandlers& handlers);

}  // namespace ostrel::chat
