/*
 * Runs one call of the report tool, picking collect, render_fast or render_html by the call's
 * action. Collect asks the user for the range and then the mode, and answers a spec with a
 * sentence saying which call comes next. That spec, or a page made from it, comes back as input to
 * a later render call, so the render handlers check the report type again. Both render paths end
 * in write_report, which stores the page and builds the result. A ReportCall carries the
 * references and the language through the handlers, and errors travel back as plain strings.
 */
#include "chat/report/report_tool.hpp"

#include <fmt/core.h>

#include "chat/report/report_files.hpp"
#include "chat/report/report_ranges.hpp"
#include "chat/report/report_template.hpp"
#include "chat/requests/user_questions.hpp"
#include "chat/tool_calls/builtin_tool_definition.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_index.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

constexpr std::string_view kCancelled = "E_REQUEST_CANCELLED";

// The member as text; none when it is missing or not a string.
std::optional<std::string> text_argument(const Json& input, std::string_view key) {
  if (!input.is_object()) return std::nullopt;
  const auto found = input.find(key);
  if (found == input.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::string empty_selection_message(ReportLanguage language) {
  switch (language) {
    case ReportLanguage::zh: return "所选范围内没有会话，无法生成报告。";
    case ReportLanguage::ja: return "選択した範囲にセッションがないため、レポートを生成できません。";
    case ReportLanguage::en: break;
  }
  return "No sessions were found in the selected range, so the report cannot be generated.";
}

std::string report_mode_question(ReportLanguage language) {
  switch (language) {
    case ReportLanguage::zh: return "请选择导出模式：";
    case ReportLanguage::ja: return "エクスポートモードを選択してください:";
    case ReportLanguage::en: break;
  }
  return "Select an export mode:";
}

// The ids are the same in all three lists because handle_collect compares the answer with "ai";
// just the labels are translated. A new mode needs its id in each list and a branch there.
std::vector<app::AskOption> build_report_mode_options(ReportLanguage language) {
  switch (language) {
    case ReportLanguage::zh:
      return {{"fast", "快速模式 — 直接拼接会话内容导出 HTML"}, {"ai", "AI 模式 — 由 AI 自由设计并生成完整 HTML 报告"}};
    case ReportLanguage::ja:
      return {{"fast", "高速モード — セッション内容を結合して HTML を出力"},
              {"ai", "AI モード — AI が HTML レポート全体を設計して生成"}};
    case ReportLanguage::en: break;
  }
  return {{"fast", "Fast mode - concatenate session content into HTML"},
          {"ai", "AI mode - let AI design and generate the full HTML report"}};
}

// The text steers the model's next call, so its action and field names must match what
// tool_report_with_language and the render handlers read. The fast texts are returned as they are,
// with single braces; the AI texts pass through fmt::format, where {{ prints one brace and {}
// takes the count. With 3 sessions the English one begins "spec.sessions contains 3 sessions".
std::string build_report_next_step(ReportMode mode, std::size_t sessions, ReportLanguage language) {
  if (mode == ReportMode::fast) {
    switch (language) {
      case ReportLanguage::zh: return "调用 report { action: 'render_fast', spec: <spec> } 生成 HTML 报告";
      case ReportLanguage::ja:
        return "report { action: 'render_fast', spec: <spec> } を呼び出して HTML レポートを生成してください。";
      case ReportLanguage::en: break;
    }
    return "Call report { action: 'render_fast', spec: <spec> } to generate the HTML report.";
  }
  switch (language) {
    case ReportLanguage::zh:
      return fmt::format(
          "spec.sessions 中共有 {} 条会话，每条记录的 transcript 字段已包含该会话的完整内容。必须将全部 {} "
          "条会话都纳入报告，不得遗漏任何一条。整理所有会话内容后生成完整 HTML，再调用 report {{ action: "
          "'render_html', html: '<html>...', report_type: spec.report_type }} 写入文件。无需再读取任何文件。",
          sessions, sessions);
    case ReportLanguage::ja:
      return fmt::format(
          "spec.sessions には {} 件のセッションが含まれ、各 transcript にはそのセッションの完全な内容があります。必ず全 "
          "{} 件のセッションをレポートに含め、漏れがないようにしてください。すべての会話内容を整理して完全な HTML "
          "を生成し、report {{ action: 'render_html', html: '<html>...', report_type: spec.report_type }} "
          "を呼び出してファイルに書き込んでください。追加でファイルを読む必要はありません。",
          sessions, sessions);
    case ReportLanguage::en: break;
  }
  return fmt::format(
      "spec.sessions contains {} sessions, and each transcript field already includes the complete content for "
      "that session. Include all {} sessions in the report without omitting any. After organizing all session "
      "content into complete HTML, call report {{ action: 'render_html', html: '<html>...', report_type: "
      "spec.report_type }} to write the file. No additional file reads are needed.",
      sessions, sessions);
}

std::string build_report_created_reply(std::string_view file_name, ReportLanguage language) {
  switch (language) {
    case ReportLanguage::zh: return fmt::format("报告已生成 ✅\n\n**文件路径：** `@session/reports/{}`", file_name);
    case ReportLanguage::ja:
      return fmt::format("レポートを生成しました ✅\n\n**ファイルパス:** `@session/reports/{}`", file_name);
    case ReportLanguage::en: break;
  }
  return fmt::format("Report generated ✅\n\n**File path:** `@session/reports/{}`", file_name);
}

// Lives for one tool call and owns none of what it refers to, so the references and views must
// outlive the handler. The language is held twice: as the enum that picks the texts in this file,
// and as the caller's own text, which the range and label helpers take.
struct ReportCall {
  ChatApp& app;
  ChatManager& manager;
  std::string_view request_id;
  const llm::ToolUseRequest& call;
  ReportLanguage language;
  std::optional<std::string_view> language_text;
};

// The page is stored first, so a failed write returns its error and no reply claims a file. The
// result names the file in three forms: a handle made from its name, the path the write returned,
// and a ready sentence for the user.
std::expected<Json, std::string> write_report(const ReportCall& report, const std::string& file_name,
                                              std::string_view page) {
  auto written = write_report_file(report.manager, report.request_id, file_name, page);
  if (!written) return std::unexpected(written.error());
  return Json{{"status", "done"},
              {"path", report_path_handle(file_name)},
              {"output_paths", Json::array({infra::path_text(*written)})},
              {"reply", build_report_created_reply(file_name, report.language)}};
}

// Works in the order check type, load index, ask range, resolve sessions, ask mode, build spec,
// and the first failure among these ends the call. No report file is written here; that waits for
// a render call.
std::expected<Json, std::string> handle_collect(const ReportCall& report) {
  const std::string report_type = text_argument(report.call.input, "report_type").value_or("recent");
  // The type names the file render writes: refused now rather than after the user answered.
  if (auto checked = check_report_type(report_type); !checked) return std::unexpected(checked.error());
  const ReportType type = report_type_from_text(report_type);
  auto index = runtime::load_sessions_index_or_rebuild();
  if (!index) return std::unexpected(index.error());
  const RangeSelection selection = build_range_selection_for_language(type, *index, report.language_text);

  std::vector<app::AskOption> options;
  // A bucket labelled "Today" that shows its count becomes "Today (...)" with the count text in
  // the brackets; the others keep the bare label. The id, not the label, is what comes back when
  // an option is chosen.
  for (const auto& bucket : selection.buckets)
    options.push_back(
        {bucket.id, bucket.show_count ? fmt::format("{} ({})", bucket.label,
                                                    session_count_label(bucket.sessions.size(), report.language_text))
                                      : bucket.label});
  if (options.empty()) return std::unexpected(std::string(kCancelled));

  auto range = ask_one(report.app, report.manager, report.request_id, report.call.id, selection.question,
                       std::move(options), "report_range");
  if (!range) return std::unexpected(range.error());
  // The answer can be one bucket id, several ids joined by ", " or typed text, and
  // resolve_sessions receives whichever it is. An empty result ends the call before the mode is
  // asked.
  const auto sessions = selection.resolve_sessions(*range);
  if (sessions.empty()) return std::unexpected(empty_selection_message(report.language));

  // A call with id "c1" asks its second question as "c1-mode", which keeps the two questions of
  // one call apart.
  auto mode_answer = ask_one(report.app, report.manager, report.request_id, fmt::format("{}-mode", report.call.id),
                             report_mode_question(report.language), build_report_mode_options(report.language),
                             "report_mode");
  if (!mode_answer) return std::unexpected(mode_answer.error());

  // An answer other than "ai" selects fast, typed text included.
  ReportSpec spec{.report_type = report_type,
                  .report_label = report_label(type, report.language_text),
                  .mode = *mode_answer == "ai" ? ReportMode::ai : ReportMode::fast,
                  .sessions = {}};
  for (const auto& session : sessions) {
    ReportSessionEntry entry{.id = session.id,
                             .title = session.title,
                             .created_at_ms = session.created_at,
                             .created_at_display = report_local_time(session.created_at, "%Y-%m-%d %H:%M"),
                             .transcript = std::nullopt};
    // Fast mode leaves the transcript out because render_fast reads it by session id. In AI mode a
    // transcript that cannot be read leaves the field unset, and the session still stays in the
    // spec and in the count.
    if (spec.mode == ReportMode::ai)
      if (auto transcript = load_session_transcript(session.id)) entry.transcript = std::move(*transcript);
    spec.sessions.push_back(std::move(entry));
  }
  const std::string next_step = build_report_next_step(spec.mode, spec.sessions.size(), report.language);
  return Json{{"spec", Json(infra::write_json(spec))}, {"next_step", next_step}};
}

// The spec has been through the model, so read_json checks its shape and check_report_type its
// type before that type goes into a file name. The cards take id, title and creation time from the
// spec; its mode and transcripts are not used, as build_session_card fetches the text itself.
std::expected<Json, std::string> handle_render_fast(const ReportCall& report) {
  const Json& input = report.call.input;
  if (!input.is_object() || !input.contains("spec"))
    return std::unexpected(std::string("render_fast: missing 'spec' field"));
  auto spec = infra::read_json<ReportSpec>(infra::OrderedJson(input["spec"]));
  if (!spec) return std::unexpected(fmt::format("render_fast: invalid spec: {}", spec.error()));
  if (auto checked = check_report_type(spec->report_type); !checked) return std::unexpected(checked.error());

  std::vector<SessionCard> cards;
  cards.reserve(spec->sessions.size());
  for (const auto& session : spec->sessions)
    cards.push_back(build_session_card(session.id, session.title, session.created_at_ms));
  auto page = render_html_template(spec->report_label, cards, cards.size());
  if (!page) return std::unexpected(page.error());
  return write_report(report, generate_filename(spec->report_type), *page);
}

// Trimming serves just the emptiness test: a page of blanks is refused, and another is passed on
// as given, outer whitespace included. The type falls back to "report" here, whereas collect falls
// back to "recent".
std::expected<Json, std::string> handle_render_html(const ReportCall& report) {
  const auto html = text_argument(report.call.input, "html");
  if (!html) return std::unexpected(std::string("render_html: missing 'html' field"));
  if (infra::trim_whitespace(*html).empty()) return std::unexpected(std::string("render_html: 'html' field is empty"));
  const std::string type = text_argument(report.call.input, "report_type").value_or("report");
  if (auto checked = check_report_type(type); !checked) return std::unexpected(checked.error());
  return write_report(report, generate_filename(type), *html);
}

}  // namespace

// Flattens the answer's variants into one string: ids "a" and "b" become "a, b". A multiple choice
// with nothing chosen becomes an empty string, which is a value and not an error, so callers must
// cope with it.
std::expected<std::string, std::string> ask_one(ChatApp& app, ChatManager& manager, std::string_view request_id,
                                                std::string_view tool_call_id, std::string_view question,
                                                std::vector<app::AskOption> options, std::string_view kind) {
  auto answer = request_ask_response(app, manager, request_id, tool_call_id, question, std::move(options),
                                     std::string(kind));
  if (!answer) return std::unexpected(answer.error());
  return std::visit(
      [](const auto& value) -> std::expected<std::string, std::string> {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, app::AskSelectedMany>) {
          std::string joined;
          for (const auto& id : value.value) {
            if (!joined.empty()) joined += ", ";
            joined += id;
          }
          return joined;
        } else if constexpr (std::is_same_v<T, app::AskCancelled>) {
          return std::unexpected(std::string(kCancelled));
        } else {
          return value.value;
        }
      },
      answer->answer);
}

std::expected<Json, std::string> tool_report_with_language(ChatApp& app, ChatManager& manager,
                                                           std::string_view request_id,
                                                           const llm::ToolUseRequest& call,
                                                           std::optional<std::string_view> ui_language) {
  const ReportCall report{app, manager, request_id, call, report_language(ui_language), ui_language};
  // A missing or non-string action counts as collect, while an unknown word is an error that
  // quotes it.
  const std::string action = text_argument(call.input, "action").value_or("collect");
  if (action == "collect") return handle_collect(report);
  if (action == "render_fast") return handle_render_fast(report);
  if (action == "render_html") return handle_render_html(report);
  return std::unexpected(fmt::format("report: unknown action '{}'", action));
}

void register_report_tool(ToolHandlers& handlers) {
  handlers.add(builtin_tool_definition({.file = "report.json"}), [](const ToolCallContext& context) {
    std::optional<std::string_view> language;
    // The view refers to the turn's text, which has to stay in place until the call below returns.
    if (context.turn.preferred_ui_language) language = *context.turn.preferred_ui_language;
    return tool_report_with_language(context.app, context.manager, context.request_id, context.call, language);
  });
}

}  // namespace ostrel::chat
