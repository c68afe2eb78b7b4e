#pragma once
// Links of the application's own URL scheme. A later launch hands its
// arguments to the running instance, whose links become the event
// "deep-link://new-url". Until the interface first takes the waiting links with
// `take_pending_deep_link_urls`, the core queues every such event in
// `PendingDeepLinkUrls`; from then on the interface receives the event itself.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.hpp"

namespace ostrel::main {

inline constexpr std::string_view deep_link_event = "deep-link://new-url";
inline constexpr std::string_view own_url_scheme_prefix = "ostrel-desktop://";

struct PendingDeepLinkUrls {
  std::mutex urls_mutex;
  std::vector<std::string> urls;  // guarded by urls_mutex; in order of arrival
  // Set by the first take and never cleared; read before the list is locked.
  std::atomic<bool> ui_ready{false};
};

// The scheduler's handling of scheduled-run arguments: it receives a launch's
// whole argument list. Empty until the scheduler provides it.
using ScheduledRunArgsHandler = std::function<std::expected<void, std::string>(const std::vector<std::string>& arguments)>;

// The arguments that start with "ostrel-desktop://" (case matters), in order.
std::vector<std::string> own_scheme_links(const std::vector<std::string>& arguments);

// A later launch reached the running instance: emits its links, if any, as one
// "deep-link://new-url" event and hands the whole argument list to the
// scheduler. The working folder is not used. Neither shows nor focuses a window.
void on_second_instance(shell::AppHandle& app, const std::vector<std::string>& arguments,
                        std::string_view working_dir, const ScheduledRunArgsHandler& process_trigger_args);

// The core's listener of "deep-link://new-url": queues the links of a payload
// that is a JSON array of texts while the interface is not ready yet.
void queue_pending_deep_links(PendingDeepLinkUrls& pending, const infra::IpcJson& payload);

// Registers queue_pending_deep_links for the event on `app`'s emitter.
void listen_for_pending_deep_links(shell::AppHandle& app, std::shared_ptr<PendingDeepLinkUrls> pending);

// Marks the interface ready, then moves the waiting links out, oldest first.
std::vector<std::string> take_pending_deep_link_urls_impl(PendingDeepLinkUrls& pending);

}  // namespace ostrel::main
