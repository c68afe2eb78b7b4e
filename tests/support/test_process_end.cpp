// Compiled into every test program: once the last test has run, the background
// work the tests started (an index refresh after an install, a re-probe) is
// asked to stop and waited for, as the application does at exit, so no thread
// is still running when the static destructors free what it reads. Work still
// running at the limit is named, and the process ends without the destructors.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "infra/concurrency/background_thread.hpp"
#include "infra/concurrency/shutdown.hpp"
#include "infra/text/text_lines.hpp"

namespace {

using namespace std::chrono_literals;

constexpr auto stop_limit = 30s;

class StopBackgroundWorkAtEnd : public testing::EmptyTestEventListener {
  void OnTestProgramEnd(const testing::UnitTest& unit) override {
    const auto deadline = ostrel::infra::deadline_after(stop_limit);
    auto outcome = ostrel::infra::background_workers().shutdown(stop_limit);
    const bool threads_ended = ostrel::infra::wait_for_background_threads(deadline);
    if (outcome.all_finished && threads_ended) return;
    const std::string names = ostrel::infra::join_texts(outcome.unfinished, ", ");
    std::fprintf(stderr, "background work still running %lld s after the last test: %s\n",
                 static_cast<long long>(stop_limit.count()), names.empty() ? "(unregistered threads)" : names.c_str());
    std::fflush(nullptr);
    std::_Exit(unit.Passed() ? 0 : 1);
  }
};

const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new StopBackgroundWorkAtEnd);
  return true;
}();

}  // namespace
