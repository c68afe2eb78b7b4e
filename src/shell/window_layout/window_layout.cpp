/*
 * Computes where a window goes and how large it is, then applies that through WindowHost. A
 * monitor is chosen first, its work area is converted to logical units, and a target size is
 * derived from the profile. That size is turned back into physical pixels, shrunk if it overflows
 * the work area, and centred there. Sizes go to the host in logical units and positions in
 * physical ones, so each conversion has to use the same scale.
 */
#include "shell/window_layout/window_layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "infra/log/log.hpp"

namespace ostrel::shell {
namespace {

constexpr double kAreaShare = 0.72;
constexpr std::size_t kErrorChars = 120;
constexpr std::string_view kMainLabel = "main";

struct Aspect {
  double a;
  double b;
};

// Steps 1 to 5 for one candidate. The aspect factors keep the order of the
// rule (w × b × (1 ÷ a), a × h ÷ b) so that the rounding matches it exactly.
LogicalSize candidate_size(const SizeProfile& profile, LogicalSize maximum, Aspect aspect, LogicalSize available) {
  // For a 2000 by 1000 area, an 800 by 600 minimum, a 1280 by 800 maximum and 16:10, the share
  // gives 1440 by 720, capped to 1280 by 720. Width 1280 would need height 800, more than 720, so
  // height leads and the result is 1152 by 720.
  double w1 = std::max(available.width * kAreaShare, profile.minimum.width);
  double h1 = std::max(available.height * kAreaShare, profile.minimum.height);
  double w2 = std::min(w1, maximum.width);
  double h2 = std::min(h1, maximum.height);
  double w = w2;
  double h = w2 * aspect.b * (1.0 / aspect.a);
  if (h2 < h) {
    w = aspect.a * h2 / aspect.b;
    h = h2;
  }
  // One factor enlarges both sides until each reaches its minimum, which keeps the aspect. The
  // maximum is applied afterwards per side, so it wins over the minimum and can bend the aspect.
  double f = std::max({profile.minimum.width / w, profile.minimum.height / h, 1.0});
  return {std::round(std::min(w * f, maximum.width)), std::round(std::min(h * f, maximum.height))};
}

bool fits(LogicalSize size, LogicalSize available) {
  return size.width <= available.width && size.height <= available.height;
}

// Treats a failed query like an empty answer, so the callers move on to their next choice of
// monitor.
std::optional<Monitor> answered(const std::expected<std::optional<Monitor>, std::string>& query) {
  return query ? *query : std::nullopt;
}

std::optional<Monitor> pointer_monitor(const WindowHost& host) {
  auto pointer = host.cursor_position();
  if (!pointer) return std::nullopt;
  return answered(host.monitor_from_point(*pointer));
}

std::optional<Monitor> pointer_or_primary_monitor(const WindowHost& host) {
  if (auto monitor = pointer_monitor(host)) return monitor;
  return answered(host.primary_monitor());
}

// A reported scale below 1 counts as 1, which also keeps the divisions by it away from zero.
double layout_scale(const Monitor& monitor) { return std::max(monitor.scale_factor, 1.0); }

LogicalSize available_size(const Monitor& monitor) {
  double s = layout_scale(monitor);
  return {monitor.work_area_width / s, monitor.work_area_height / s};
}

std::uint32_t physical_length(double logical, double s) {
  // Clamped before the cast, since converting an out-of-range double to an integer is undefined. A
  // logical 960 at scale 1.5 gives 1440.
  return static_cast<std::uint32_t>(
      std::clamp(std::round(logical * s), 1.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

std::uint32_t physical_minimum(double logical, double s) {
  return static_cast<std::uint32_t>(std::max(std::round(logical * s), 1.0));
}

// The final side after the work-area fit: shrunk by the common ratio, but
// never below the profile's minimum unless the target itself is smaller.
std::uint32_t fitted_length(std::uint32_t target, std::uint32_t area, double ratio, std::uint32_t minimum) {
  auto fitted = static_cast<std::uint32_t>(std::round(target * ratio));
  fitted = std::min(std::max(fitted, 1u), area);
  // The minimum is applied last and beats the area: target 1200, area 1000 and minimum 1100 give
  // 1100, which overhangs.
  return std::max(fitted, std::min(target, minimum));
}

std::int32_t centred_origin(std::int32_t area_origin, std::uint32_t area_length, std::uint32_t length) {
  std::int64_t origin = area_origin;
  // A length that fills or exceeds the area starts at the area's origin, so any overhang falls on
  // the right or bottom. Origin -1920, area 1920 and length 960 give -1440.
  if (length < area_length) origin += (std::int64_t{area_length} - std::int64_t{length}) / 2;
  return static_cast<std::int32_t>(origin);
}

}  // namespace

// Tries 16:10, then 4:3. If neither fits, the 16:10 size is returned although it is too large, and
// apply_window_layout shrinks it.
LogicalSize target_size(const SizeProfile& profile, LogicalSize available) {
  LogicalSize first = candidate_size(profile, profile.first_maximum, {16, 10}, available);
  if (fits(first, available)) return first;
  LogicalSize second = candidate_size(profile, profile.second_maximum, {4, 3}, available);
  if (fits(second, available)) return second;
  return first;
}

// Prefers the main window's monitor, then the pointer's, then the primary one.
std::optional<Monitor> preview_anchor_monitor(const WindowHost& host) {
  if (host.has_window(kMainLabel)) {
    if (auto monitor = answered(host.current_monitor(kMainLabel))) return monitor;
  }
  return pointer_or_primary_monitor(host);
}

// Restores the window first, ignoring failures, and then sizes and places it. With no monitor
// found it is only centred, at its current size.
std::expected<void, std::string> apply_window_layout(WindowHost& host, std::string_view label, bool is_preview,
                                                     std::optional<LogicalSize> initial_size,
                                                     std::string_view reason) {
  (void)host.unmaximize(label);
  (void)host.unminimize(label);

  // The label's prefix picks the monitor, while `is_preview` picks the size profile.
  std::optional<Monitor> monitor = label.starts_with(preview_window_label_prefix) ? preview_anchor_monitor(host)
                                                                                  : pointer_or_primary_monitor(host);
  if (!monitor) return host.center(label);

  const SizeProfile& profile = is_preview ? preview_window_profile : main_window_profile;
  double s = layout_scale(*monitor);
  LogicalSize target;
  if (initial_size) {
    // The window is taken to have this size already, so no set_size is sent unless the fit below
    // changes it.
    target = *initial_size;
  } else {
    target = target_size(profile, available_size(*monitor));
    if (auto sized = host.set_size(label, target.width, target.height); !sized) return sized;
  }

  std::uint32_t pw = physical_length(target.width, s);
  std::uint32_t ph = physical_length(target.height, s);
  std::uint32_t area_w = monitor->work_area_width;
  std::uint32_t area_h = monitor->work_area_height;
  std::uint32_t final_w = pw;
  std::uint32_t final_h = ph;
  // An empty work area skips the fit, as its ratio would be 0. A 2000 by 1250 target in a 1600 by
  // 1200 area gets ratio 0.8 and becomes 1600 by 1000.
  if ((pw > area_w || ph > area_h) && area_w != 0 && area_h != 0) {
    double ratio = std::min({static_cast<double>(area_w) / pw, static_cast<double>(area_h) / ph, 1.0});
    final_w = fitted_length(pw, area_w, ratio, physical_minimum(profile.minimum.width, s));
    final_h = fitted_length(ph, area_h, ratio, physical_minimum(profile.minimum.height, s));
  }
  if (final_w != pw || final_h != ph) {
    if (auto sized = host.set_size(label, final_w / s, final_h / s); !sized) return sized;
  }

  std::int32_t x = centred_origin(monitor->work_area_x, area_w, final_w);
  std::int32_t y = centred_origin(monitor->work_area_y, area_h, final_h);
  // Written before the move is tried, so a failed placement leaves this line followed by the
  // fallback warning.
  infra::log_event("INFO", "window.layout",
                   infra::Json{{"status", "ok"},
                               {"reason", reason},
                               {"window_label", label},
                               {"scale_factor", monitor->scale_factor},
                               {"work_area_x", monitor->work_area_x},
                               {"work_area_y", monitor->work_area_y},
                               {"work_area_width", area_w},
                               {"work_area_height", area_h},
                               {"outer_width", final_w},
                               {"outer_height", final_h},
                               {"position_x", x},
                               {"position_y", y}});
  if (auto placed = host.set_position(label, x, y); !placed) {
    infra::log_event("WARN", "window.layout",
                     infra::Json{{"status", "fallback_center"},
                                 {"reason", reason},
                                 {"window_label", label},
                                 {"error_code", infra::truncate_value(placed.error(), kErrorChars)}});
    return host.center(label);
  }
  return {};
}

LogicalSize initial_preview_logical_size(const WindowHost& host) {
  auto monitor = preview_anchor_monitor(host);
  // Without a monitor, 960 by 600 stands for the available area, not for the resulting size.
  LogicalSize available = monitor ? available_size(*monitor) : LogicalSize{960, 600};
  return target_size(preview_window_profile, available);
}

std::expected<void, std::string> apply_main_window_layout(WindowHost& host, std::string_view reason) {
  // No main window means nothing to lay out, which counts as success.
  if (!host.has_window(kMainLabel)) return {};
  return apply_window_layout(host, kMainLabel, false, std::nullopt, reason);
}

std::expected<void, std::string> focus_existing_preview_window(WindowHost& host, std::string_view label,
                                                               std::string_view reason) {
  // A layout error returns before the focus call, so the window is then not raised.
  if (auto laid_out = apply_window_layout(host, label, true, std::nullopt, reason); !laid_out) return laid_out;
  return host.focus(label);
}

}  // namespace ostrel::shell
