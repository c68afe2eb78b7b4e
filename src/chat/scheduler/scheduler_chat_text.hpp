#pragma once
// A chat message turned into a one-time task without a model call: a Chinese
// time phrase (N分钟后, H:M, H点M分, 明天 ...) followed by 执行, 提醒 or 定时 and
// the task text creates the task at once; a message that looks like a
// scheduling request whose time or task cannot be read gets a clarification;
// anything else is not a scheduling request.
#include <expected>
#include <optional>
#include <string>

#include "chat/chat_app.hpp"
#include "chat/scheduler/scheduler_records.hpp"
#include "infra/records/record.hpp"

namespace ostrel::chat {

struct SchedulerTryCreateFromChatRequest {
  std::string raw_text;
  std::optional<std::string> ui_language;

  static constexpr infra::RecordForm form{.name = "SchedulerTryCreateFromChatRequest"};
  static void describe(auto& f, auto& r) {
    f.required("raw_text", r.raw_text);
    f.optional("ui_language", r.ui_language);
  }
};

struct SchedulerChatIntentResult {
  std::string status;  // "created", "needs_clarification" or "not_intent"
  std::string assistant_message;
  std::optional<SchedulerTask> task;
  std::optional<std::string> trigger_at;

  static constexpr infra::RecordForm form{.name = "SchedulerChatIntentResult"};
  static void describe(auto& f, auto& r) {
    f.required("status", r.status);
    f.required("assistant_message", r.assistant_message);
    f.optional("task", r.task);
    f.optional("trigger_at", r.trigger_at);
  }
};

// Fails only when the trigger cannot be computed ("relative schedule
// overflow", "date overflow for tomorrow schedule", "date overflow for next
// day schedule", "failed to resolve local datetime") or the task cannot be
// created (the task commands' errors).
std::expected<SchedulerChatIntentResult, std::string> scheduler_try_create_from_chat_impl(
    ChatApp& app, const SchedulerTryCreateFromChatRequest& request);

}  // namespace ostrel::chat
