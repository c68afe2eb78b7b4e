#pragma once
// Files dragged onto a window's web view reach that window's page as events:
// "window://drag-enter" and "window://drag-over" while local files hover over
// it, "window://drag-leave" when they leave, "window://drag-drop" with their
// absolute paths. Every payload is {"label", "paths", "position": {"x", "y"}};
// the page keeps the events of its own label. Drags of text or links keep the
// web view's own handling.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "infra/ipc/event_emitter.hpp"

namespace ostrel::shell {

inline constexpr std::string_view drag_enter_event = "window://drag-enter";
inline constexpr std::string_view drag_over_event = "window://drag-over";
inline constexpr std::string_view drag_leave_event = "window://drag-leave";
inline constexpr std::string_view drag_drop_event = "window://drag-drop";

// Main thread only; `events` outlives the view.
void watch_file_drops(WebKitWebView* view, std::string label, infra::EventEmitter& events);

}  // namespace ostrel::shell
