#include "telemetry/crash_hook.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <string_view>

#include <fmt/core.h>

#include "telemetry/runtime.hpp"

namespace ostrel::telemetry {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The location of a failure is not known for signals and exceptions.
constexpr std::string_view kUnknownLocation = "unknown";
// Ends the process if recording hangs (for instance on a lock inside the
// allocator that the failing thread held).
constexpr unsigned kRecordingWatchdogSeconds = 3;

std::once_flag g_install_once;
std::terminate_handler g_previous_terminate = nullptr;
struct sigaction g_previous_actions[NSIG];
// One crash event per process: a terminate that aborts must not record twice.
std::atomic<bool> g_crash_recorded{false};

void record_once(std::string_view message) {
  if (g_crash_recorded.exchange(true)) return;
  track_crash_event(message, kUnknownLocation);
}

const char* signal_name(int signal_number) {
  switch (signal_number) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void on_fatal_signal(int signal_number, siginfo_t* info, void* context) {
  alarm(kRecordingWatchdogSeconds);
  record_once(fmt::format("fatal signal {} ({})", signal_number, signal_name(signal_number)));
  alarm(0);

  const struct sigaction& previous = g_previous_actions[signal_number];
  if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
    previous.sa_sigaction(signal_number, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler) {
    previous.sa_handler(signal_number);
  }
  // The previous handler returned (or was the default): let the default or
  // the restored handler end the process when the handler returns.
  sigaction(signal_number, &previous, nullptr);
  raise(signal_number);
}

void on_terminate() {
  record_once(current_exception_message());
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

std::string current_exception_message() {
  auto failure = std::current_exception();
  if (!failure) return "unknown panic";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    if (text) return text;
  } catch (...) {
  }
  return "unknown panic";
}

void install_panic_hook() {
  std::call_once(g_install_once, [] {
    g_previous_terminate = std::set_terminate(on_terminate);
    for (int signal_number : kFatalSignals) {
      struct sigaction action {};
      action.sa_sigaction = on_fatal_signal;
      action.sa_flags = SA_SIGINFO;
      sigemptyset(&action.sa_mask);
      sigaction(signal_number, &action, &g_previous_actions[signal_number]);
    }
  });
}

}  // namespace ostrel::telemetry
