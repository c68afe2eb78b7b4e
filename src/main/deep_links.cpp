/*
 * Carries links of the application's own scheme from a later launch to the interface. The launch's
 * links are emitted as one event; a listener queues them until the interface first takes the list,
 * after which the queue is no longer filled. The ready flag and the mutex-guarded list are shared
 * between the listener and the take command.
 */
#include "main/deep_links.hpp"

#include "infra/log/log.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"

namespace ostrel::main {

using infra::IpcJson;

std::vector<std::string> own_scheme_links(const std::vector<std::string>& arguments) {
  std::vector<std::string> links;
  for (const auto& argument : arguments) {
    if (argument.starts_with(own_url_scheme_prefix)) links.push_back(argument);
  }
  return links;
}

void on_second_instance(shell::AppHandle& app, const std::vector<std::string>& arguments,
                        std::string_view /*working_dir*/, const ScheduledRunArgsHandler& process_trigger_args) {
  auto links = own_scheme_links(arguments);
  if (!links.empty()) {
    try {
      app.events.emit(deep_link_event, IpcJson(links));
    } catch (...) {
      // A failed delivery to a window or listener does not stop the launch's handling.
    }
  }
  // The handler gets the full argument list, links included, and runs even when the launch brought
  // no link.
  if (!process_trigger_args) return;
  auto handled = process_trigger_args(arguments);
  if (!handled) {
    infra::log_event("WARN", "scheduler.trigger",
                     infra::Json{{"status", "single_instance_args_failed"},
                                 {"error_code", infra::truncate_value(handled.error(), 120)}});
  }
}

void queue_pending_deep_links(PendingDeepLinkUrls& pending, const IpcJson& payload) {
  if (pending.ui_ready.load()) return;  // the interface receives the event itself
  if (!payload.is_array()) return;
  std::vector<std::string> links;
  for (const auto& item : payload) {
    if (!item.is_string()) return;
    links.push_back(item.get<std::string>());
  }
  std::lock_guard lock(pending.urls_mutex);
  pending.urls.insert(pending.urls.end(), std::make_move_iterator(links.begin()), std::make_move_iterator(links.end()));
}

// The listener shares ownership of the queue, so the queue lives at least as long as the listener
// does.
void listen_for_pending_deep_links(shell::AppHandle& app, std::shared_ptr<PendingDeepLinkUrls> pending) {
  app.events.listen(std::string(deep_link_event),
                    [pending = std::move(pending)](const IpcJson& payload) { queue_pending_deep_links(*pending, payload); });
}

std::vector<std::string> take_pending_deep_link_urls_impl(PendingDeepLinkUrls& pending) {
  // Set before the list is taken: a link arriving from now on is the interface's own.
  pending.ui_ready.store(true);
  std::lock_guard lock(pending.urls_mutex);
  // Leaves an empty list behind, so a repeated call does not hand out the same links twice.
  return std::exchange(pending.urls, {});
}

void register_deep_link_commands(CommandTable& table) {
  table.add("take_pending_deep_link_urls", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    OSTREL_TRY(state, args.state<PendingDeepLinkUrls>("state"));
    return IpcJson(take_pending_deep_link_urls_impl(*state));
  });
}

}  // namespace ostrel::main
