#pragma once
// The body of the `export_report` command: a document in one format when the
// request names one, otherwise the report pair of the last reply or of every
// reply once the interface has chosen the scope.
#include "app/export_report_payloads.hpp"
#include "runtime/session_store.hpp"

namespace ostrel::chat_export {

// Always an answer: files written, the scope question, or an error with its
// reason. Logs "export.start" and exactly one of "export.done" and
// "export.failed".
app::ExportReportResponse export_report_impl(runtime::SessionStore& store, const app::ExportReportRequest& request);

}  // namespace ostrel::chat_export
