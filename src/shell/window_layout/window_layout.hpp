#pragma once
// Sizes and places the main window and the document preview windows on the
// monitor the user works on: 72 per cent of the work area between a minimum
// and a maximum, 16:10 (or 4:3 where only that fits), shrunk to the work area
// and centred in it. Keeps no state: every call asks the window layer anew.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/window_host.hpp"

namespace ostrel::shell {

struct LogicalSize {
  double width = 0;
  double height = 0;

  bool operator==(const LogicalSize&) const = default;
};

// The size rules of one kind of window, in logical pixels; the first
// candidate is 16:10, the second 4:3.
struct SizeProfile {
  LogicalSize minimum;
  LogicalSize first_maximum;
  LogicalSize second_maximum;
};

inline constexpr SizeProfile main_window_profile{{980, 600}, {1000, 625}, {980, 735}};
inline constexpr SizeProfile preview_window_profile{{720, 540}, {960, 600}, {900, 675}};

// Preview windows are labelled with this prefix and the document id.
inline constexpr std::string_view preview_window_label_prefix = "document-preview-";

// The whole-number target size of `profile` for an available logical size.
LogicalSize target_size(const SizeProfile& profile, LogicalSize available);

// The main window's monitor, else the pointer's, else the primary one; a
// failing query counts as none.
std::optional<Monitor> preview_anchor_monitor(const WindowHost& host);

// Sizes and places the window `label`. With `initial_size` the window already
// has that size and it is only corrected when it does not fit. Writes
// "window.layout" once the geometry is known; the error is the layer's text.
std::expected<void, std::string> apply_window_layout(WindowHost& host, std::string_view label, bool is_preview,
                                                     std::optional<LogicalSize> initial_size,
                                                     std::string_view reason);

// The size a new preview window is created with.
LogicalSize initial_preview_logical_size(const WindowHost& host);

// Lays out the window "main"; without one there is nothing to do.
std::expected<void, std::string> apply_main_window_layout(WindowHost& host, std::string_view reason);

// Lays the preview window out again and gives it the focus.
std::expected<void, std::string> focus_existing_preview_window(WindowHost& host, std::string_view label,
                                                               std::string_view reason);

}  // namespace ostrel::shell
