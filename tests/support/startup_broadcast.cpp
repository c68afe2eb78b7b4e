/*
 * Polls the application's log files for the line that ends the deferred start-up task, then
 * empties the client of the broadcasts that came before.
 */
#include "support/startup_broadcast.hpp"

#include <fstream>
#include <sstream>
#include <thread>

namespace ostrel::test {

std::map<std::string, std::string> startup_log_env() { return {{"OSTREL_LOG_PROFILE", "support"}}; }

namespace {

bool deferred_task_finished(const HeadlessApp& app) {
  return startup_log_text(app).find("[startup] deferred start-up task finished") != std::string::npos;
}

}  // namespace

std::string startup_log_text(const HeadlessApp& app) {
  std::stringstream text;
  // A log that does not exist yet adds nothing, so polling may begin before the application has
  // written either file.
  for (const char* name : {"app.log", "support.log"}) {
    std::ifstream log(app.home() / "Documents" / "Ostrel" / name);
    if (log) text << log.rdbuf();
  }
  return text.str();
}

StartupSettled settle_startup_broadcast(const HeadlessApp& app, BridgeClient& client) {
  StartupSettled settled;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // The log is read before the clock, so `finished` holds the result of the last look even when
  // the minute runs out.
  while (!(settled.finished = deferred_task_finished(app)) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Frames of one socket keep their order: the answer comes after any event sent before it.
  client.call("get_log_profile");
  while (client.wait_event("control-plane-updated", std::chrono::milliseconds(0))) ++settled.broadcasts_dropped;
  return settled;
}

}  // namespace ostrel::test
