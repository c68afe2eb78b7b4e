/*
 * Runs one export from request to answer, with an ExportRun carrying the session id, its hash and
 * the start time along. A request with a format syncs the transcript to disk, reads it back, turns
 * it into a report, parses that into blocks and writes a single file. A request without one needs
 * a decision override and writes an HTML and Markdown pair, or answers with the scope question.
 * Each step ends the run at its first failure through ExportRun::fail, so export files are written
 * only once their content has been built.
 */
#include "export/export_command.hpp"

#include <chrono>

#include <fmt/core.h>

#include "export/docx/export_docx.hpp"
#include "export/export_assets.hpp"
#include "export/export_decision.hpp"
#include "export/export_document.hpp"
#include "export/export_document_writers.hpp"
#include "export/export_file_names.hpp"
#include "export/export_report_page.hpp"
#include "export/pdf/export_pdf.hpp"
#include "export/shareable_report.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_access.hpp"
#include "runtime/session_commands.hpp"
#include "runtime/user_preferences.hpp"
#include "telemetry/runtime.hpp"

namespace ostrel::chat_export {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Limit given to truncate_value where an error text doubles as the log's error code; the
// response's reason keeps the whole text.
constexpr std::size_t kErrorCodeChars = 120;

// Made before any work, because the clock starts with the object. The steady clock keeps durations
// from jumping when the system time is changed.
struct ExportRun {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::string session_id;
  std::string session_id_hash;

  std::uint64_t dur_ms() const {
    auto elapsed = std::chrono::steady_clock::now() - started;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }

  // The duration is taken at the moment of the call, so each log event asks for fresh fields
  // instead of reusing earlier ones.
  Json fields(std::string_view status) const {
    return Json{{"session_id_hash", session_id_hash}, {"status", status}, {"dur_ms", dur_ms()}};
  }

  // The report road names its scope and decision source once the decision is made.
  struct DecisionFields {
    std::string scope;
  };

  // Logs the failure and builds its answer, so callers return the result at once and log nothing
  // more. The code goes to the log, the reason to the response. `decision` and `decided` stay
  // empty for failures that come before a scope is resolved.
  app::ExportReportResponse fail(std::string_view status, std::string_view error_code, std::string reason,
                                 std::optional<app::ExportDecision> decision = std::nullopt,
                                 std::optional<DecisionFields> decided = std::nullopt) const {
    Json event = fields(status);
    event["error_code"] = error_code;
    if (decided) {
      event["scope"] = decided->scope;
      event["decision_source"] = "override";
    }
    infra::log_event("WARN", "export.failed", std::move(event));
    return build_export_error_response(std::move(decision), reason);
  }
};

// Returns an empty string on success, otherwise the error text. `text` is written only after the
// bytes have passed the UTF-8 check, so the report builder never receives a malformed transcript.
std::string chat_markdown_read_error(const fs::path& path, std::string& text) {
  auto read = infra::read_file_to_string(path);
  if (!read) return read.error();
  if (auto fault = infra::first_utf8_fault(*read)) return infra::describe_utf8_fault(*fault);
  text = std::move(*read);
  return {};
}

// Exports what the transcript file says, not the request's messages directly: they are synced
// first, then chat.md is read from the folder the sync returned. The export file goes into that
// same folder.
app::ExportReportResponse export_document(const ExportRun& run, runtime::SessionStore& store,
                                          const app::ExportReportRequest& request, const std::string& format) {
  // Checked before the sync, so an unsupported format leaves the session folder untouched. Later
  // steps compare only the normalised name.
  auto kind = normalize_export_document_format(format);
  if (!kind) {
    return run.fail("unsupported_format", "unsupported_format", fmt::format("Unsupported export format: {}", format));
  }

  runtime::SyncChatHistoryRequest sync;
  sync.session_id = run.session_id;
  sync.session_title = request.session_title;
  for (const app::ChatMessageInput& message : request.messages) sync.messages.push_back({message.role, message.content});
  auto folder_text = runtime::write_chat_history_markdown_impl(store, sync);
  if (!folder_text) {
    return run.fail("sync_failed", "sync_failed", fmt::format("Failed to sync chat transcript: {}", folder_text.error()));
  }
  fs::path folder(*folder_text);

  std::string transcript;
  if (std::string error = chat_markdown_read_error(folder / "chat.md", transcript); !error.empty()) {
    return run.fail("read_failed", "chat_markdown_read_failed", fmt::format("Failed to read chat transcript: {}", error));
  }
  auto report = build_chat_shareable_report_markdown(transcript);
  if (!report) return run.fail("report_empty", "report_empty", report.error());
  auto document = parse_export_document(*report);
  if (!document) return run.fail("document_parse_failed", "document_parse_failed", document.error());

  std::optional<std::string_view> preferred;
  if (request.preferred_filename) preferred = *request.preferred_filename;
  // Word and PDF documents carry the pictures their sources give; the text
  // kinds keep the image lines as written.
  if (*kind == "docx" || *kind == "pdf") {
    ExportImageRoots roots{.session_dir = folder};
    // A session state that cannot be read is no failure here: the mounted folders are left out and
    // local pictures can come from the session folder alone.
    if (auto state = runtime::get_session_state(store, run.session_id)) {
      for (const auto& mount : state->folder_mounts) roots.mounted.push_back(runtime::expand_tilde_path(mount.root_path));
    }
    // Must run before the writers, which take the document with the picture bytes already in it.
    // An unreadable picture does not end the export; a failure to build the HTTP client does.
    if (auto assets = resolve_export_document_assets(*document, roots); !assets) {
      return run.fail("asset_resolve_failed", "asset_resolve_failed",
                      fmt::format("Failed to prepare export assets: {}", assets.error()));
    }
  }
  // Markdown and HTML are written from the report text and take only the title from the parsed
  // document; PDF and Word are written from the blocks. Word is the branch left over, so a further
  // format name needs its own branch or it would be written as a Word file.
  auto written = *kind == "markdown" ? write_export_document_markdown_file(folder, preferred, document->title, *report)
                 : *kind == "html"   ? write_export_document_html_file(folder, preferred, document->title, *report)
                 : *kind == "pdf"    ? write_export_document_pdf_file(folder, preferred, document->title, *document)
                                     : write_export_document_docx_file(folder, preferred, document->title, *document);
  if (!written) {
    return run.fail("write_failed", "document_write_failed",
                    fmt::format("Failed to write export document: {}", written.error()));
  }

  Json done = run.fields("exported");
  done["scope"] = "chat_document";
  done["decision_source"] = *kind;
  infra::log_event("INFO", "export.done", std::move(done));
  telemetry::track_event_inner("export.completed", run.session_id,
                               Json{{"format", *kind}, {"scope", "chat_document"}, {"dur_ms", run.dur_ms()}});

  app::ExportReportResponse response;
  response.status = "exported";
  response.file_path = infra::path_text(written->path);
  response.file_name = written->file_name;
  if (*kind == "markdown") {
    response.markdown_file_path = response.file_path;
    response.markdown_file_name = response.file_name;
  } else if (*kind == "html") {
    response.html_file_path = response.file_path;
    response.html_file_name = response.file_name;
  }
  return response;
}

// An override with action "export_fast" and no scope is normalised to "unclear", resolved to
// "last_reply" and exported. An unknown action becomes "clarify" and ends in the scope question
// instead.
app::ExportReportResponse export_report_pair(const ExportRun& run, runtime::SessionStore& store,
                                             const app::ExportReportRequest& request) {
  auto state = runtime::get_session_state(store, run.session_id);
  if (!state) {
    // An id the session store refuses has no folder to write into.
    return run.fail("write_failed", infra::truncate_value(state.error(), kErrorCodeChars),
                    fmt::format("Failed to write export file: {}", state.error()));
  }
  // Asking the question counts as a finished run, logged as done and not as failed; no file has
  // been written yet.
  if (!request.decision_override) {
    Json done = run.fields("needs_confirmation");
    done["scope"] = "unclear";
    done["decision_source"] = "scope_prompt";
    infra::log_event("INFO", "export.done", std::move(done));
    return build_export_confirmation_response(std::nullopt, "scope_required", request.ui_language);
  }

  app::ExportDecision decision = normalize_export_decision(build_export_decision_from_override(*request.decision_override));
  Json intent = run.fields("classified");
  intent["scope"] = decision.scope;
  intent["decision_source"] = "override";
  infra::log_event("INFO", "export.intent", std::move(intent));

  if (decision.action == "none" || decision.action == "clarify") {
    Json done = run.fields("needs_confirmation");
    done["scope"] = "unclear";
    done["decision_source"] = "override";
    infra::log_event("INFO", "export.done", std::move(done));
    return build_export_confirmation_response(std::move(decision), "scope_required", request.ui_language);
  }

  ExportPlan plan = resolve_export_plan(decision);
  // Makes the response name the scope actually exported: a decision that came in as "unclear" goes
  // out as "last_reply".
  decision.scope = plan.scope;
  ExportRun::DecisionFields decided{plan.scope};
  ExportSpec spec{request.messages, plan.full_session};
  auto markdown = assemble(spec);
  if (!markdown) return run.fail("assemble_failed", "assemble_failed", markdown.error(), decision, decided);

  std::optional<std::string_view> preferred;
  if (request.preferred_filename) preferred = *request.preferred_filename;
  std::optional<std::string_view> hint;
  if (decision.filename_hint) hint = *decision.filename_hint;
  auto files = write_export_report_files(state->session_dir, preferred, hint, plan.scope, *markdown);
  if (!files) {
    return run.fail("write_failed", infra::truncate_value(files.error(), kErrorCodeChars),
                    fmt::format("Failed to write export file: {}", files.error()), decision, decided);
  }

  Json done = run.fields("exported");
  done["scope"] = plan.scope;
  done["decision_source"] = "override";
  infra::log_event("INFO", "export.done", std::move(done));
  telemetry::track_event_inner("export.completed", run.session_id,
                               Json{{"format", "html+markdown"}, {"scope", plan.scope}, {"dur_ms", run.dur_ms()}});

  app::ExportReportResponse response;
  response.status = "exported";
  response.decision = std::move(decision);
  // The general path fields name the HTML file of the pair.
  response.file_path = infra::path_text(files->html_file_path);
  response.file_name = files->html_file_name;
  response.markdown_file_path = infra::path_text(files->markdown_file_path);
  response.markdown_file_name = files->markdown_file_name;
  response.html_file_path = response.file_path;
  response.html_file_name = files->html_file_name;
  return response;
}

}  // namespace

// The start event precedes the checks, so a refused request is still logged with a start and an
// end. The presence of a format alone picks the road: an unknown format fails and does not fall
// back to the report pair.
app::ExportReportResponse export_report_impl(runtime::SessionStore& store, const app::ExportReportRequest& request) {
  ExportRun run;
  run.session_id = request.session_id.value_or("default");
  run.session_id_hash = infra::hash_identifier(run.session_id);
  infra::log_event("INFO", "export.start", Json{{"session_id_hash", run.session_id_hash}, {"status", "started"}});
  if (request.messages.empty()) return run.fail("empty_messages", "empty_messages", "No messages available for export.");
  if (request.format) return export_document(run, store, request, *request.format);
  return export_report_pair(run, store, request);
}

}  // namespace ostrel::chat_export
