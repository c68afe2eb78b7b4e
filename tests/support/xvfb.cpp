/*
 * Launches Xvfb as a child process and returns a handle only once the child has announced its
 * display number; every failure on the way gives null.
 */
#include "support/xvfb.hpp"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ostrel::test {

std::unique_ptr<XvfbServer> XvfbServer::start(const std::string& screen) {
  for (const char* candidate : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"}) {
    // The first executable candidate decides: if it fails to start, the next path is not tried.
    if (::access(candidate, X_OK) != 0) continue;
    struct Announcement {
      std::mutex mutex;
      std::condition_variable ready;
      std::string text;
    };
    // Shared with the output handler, which may still run after start() has returned.
    auto announcement = std::make_shared<Announcement>();
    infra::ProcessSpec spec;
    spec.program = candidate;
    // -displayfd: Xvfb picks a free display and writes its number to stdout.
    spec.arguments = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen};
    spec.environment = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}};
    infra::ChildOutputHandlers handlers;
    handlers.on_stdout = [announcement](std::string_view chunk) {
      std::lock_guard lock(announcement->mutex);
      announcement->text.append(chunk);
      announcement->ready.notify_all();
    };
    auto child = infra::ChildProcess::spawn(spec, std::move(handlers));
    if (!child) return nullptr;
    std::unique_lock lock(announcement->mutex);
    // The number may arrive in pieces, so the wait is for the line's end: "4" and then "2\n"
    // become ":42". The predicate also covers text that came before the wait began.
    bool announced = announcement->ready.wait_for(lock, std::chrono::seconds(20), [&] {
      return announcement->text.find('\n') != std::string::npos;
    });
    if (!announced) return nullptr;
    auto server = std::unique_ptr<XvfbServer>(new XvfbServer());
    server->display_ = ":" + announcement->text.substr(0, announcement->text.find('\n'));
    server->server_ = std::make_unique<infra::ChildProcess>(std::move(*child));
    return server;
  }
  return nullptr;
}

}  // namespace ostrel::test
