#pragma once
// The interface drives a fired run through these: it lists and acknowledges
// the queued triggers, reports the chat request that runs one, and reports
// how it ended. The task's last-run fields follow each change of its run.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/scheduler/scheduler_dispatch.hpp"
#include "infra/records/record.hpp"

namespace ostrel::chat {

// An object, or the array [task_id, run_id, request_id].
struct SchedulerMarkRunStartedRequest {
  std::string task_id;
  std::string run_id;
  std::string request_id;

  static constexpr infra::RecordForm form{
      .name = "SchedulerMarkRunStartedRequest", .positional = true, .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("task_id", r.task_id);
    f.required("run_id", r.run_id);
    f.required("request_id", r.request_id);
  }
};

// An object, or the array [task_id, run_id, status(, error)].
struct SchedulerFinishRunRequest {
  std::string task_id;
  std::string run_id;
  std::string status;
  std::optional<std::string> error;

  static constexpr infra::RecordForm form{.name = "SchedulerFinishRunRequest",
                                          .positional = true,
                                          .short_arrays = true,
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("task_id", r.task_id);
    f.required("run_id", r.run_id);
    f.required("status", r.status);
    f.optional("error", r.error);
  }
};

// Removes the queued payloads of exactly this run id; an unknown id is no
// error. "run_id must not be empty" for a blank one.
std::expected<void, std::string> scheduler_ack_trigger_impl(SchedulerRuntimeState& runtime, std::string_view run_id);

// A "queued", unfinished run becomes "running" with the request id; any other
// run is left as it is. A missing or unreadable run record is the store's error.
std::expected<void, std::string> scheduler_mark_run_started_impl(const SchedulerMarkRunStartedRequest& request);

// The final status: "done" -> "completed", "error" -> "failed", blank ->
// "unknown", any other word trimmed and kept; the error trimmed (blank: none);
// the duration when the start is known.
std::expected<void, std::string> scheduler_finish_run_impl(const SchedulerFinishRunRequest& request);

// The run statuses under which a chat may still run as that scheduled run.
bool run_status_allows_chat_execution(std::string_view status);

}  // namespace ostrel::chat
