#pragma once
// Creating a scheduled task, building a one-time chat task from a trigger
// instant, and the scheduler's texts shown to the user.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_app.hpp"
#include "chat/scheduler/scheduler_records.hpp"
#include "chat/scheduler/scheduler_store.hpp"
#include "chat/scheduler/scheduler_task_commands.hpp"
#include "infra/records/record.hpp"

namespace ostrel::chat {

// "after_minutes": now plus a positive count of minutes, rounded up to the
// next local minute; "at_local_datetime": "%Y-%m-%d %H:%M" in the local time
// zone (a repeated time the earlier instant), in the future. The mode is
// trimmed and compared without ASCII case.
std::expected<SchedulerInstant, std::string> resolve_one_time_trigger_at_utc(
    std::string_view trigger_mode, std::optional<std::int64_t> after_minutes,
    const std::optional<std::string>& local_datetime);

// An enabled one-time task at `instant` (kept daily at its local hour and
// minute), named by `name` or "Scheduler - " and the prompt's first line
// (24 characters, then "...").
SchedulerCreateTaskRequest build_one_time_chat_task_request(std::string_view prompt,
                                                            const std::optional<std::string>& name,
                                                            SchedulerInstant instant, std::string_view ui_language,
                                                            std::string_view created_via);

// `confirm_create_question` with the display time and the trimmed prompt.
std::string build_schedule_confirmation_question(std::string_view ui_language, std::string_view display_local,
                                                 std::string_view prompt);

// The text of `key` in "zh", "ja" or "en" (any other language is English);
// the English text when the language lacks it, empty for an unknown key.
std::string scheduler_copy_text(std::string_view ui_language, std::string_view key);

// Every `placeholder` ("{display_local}") in a scheduler text replaced by `value`.
std::string replace_placeholder(std::string text, std::string_view placeholder, std::string_view value);

}  // namespace ostrel::chat
