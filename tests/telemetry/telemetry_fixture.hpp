#pragma once
// A temporary home with the tracking address of the current region pointed at
// a loopback double, short test time, and no telemetry state left over from
// another test.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "infra/text/json.hpp"
#include "infra/config/service_regions.hpp"
#include "queue_test_support.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_home.hpp"
#include "telemetry/queue.hpp"
#include "telemetry/runtime.hpp"

namespace ostrel::test {

inline constexpr const char* kTrackingAddressVariable = "OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN";

// One tracking request as the service sees it.
struct TrackedRequest {
  std::string source_type;
  infra::Json detail;
  RecordedRequest request;
};

inline std::vector<TrackedRequest> tracked_requests(const LoopbackServer& server) {
  std::vector<TrackedRequest> out;
  for (auto& request : server.requests()) {
    auto body = infra::Json::parse(request.body, nullptr, false);
    TrackedRequest tracked;
    if (body.is_object()) {
      tracked.source_type = body.value("source_type", "");
      tracked.detail = infra::Json::parse(body.value("event_detail_str", ""), nullptr, false);
    }
    tracked.request = std::move(request);
    out.push_back(std::move(tracked));
  }
  return out;
}

inline std::vector<std::string> source_types(const LoopbackServer& server) {
  std::vector<std::string> names;
  for (const auto& tracked : tracked_requests(server)) names.push_back(tracked.source_type);
  return names;
}

// Polls until `condition` holds; false after `timeout`.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class TelemetryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    telemetry::reset_telemetry_for_tests();
    telemetry::close_queue_for_tests();
    home.set_env("OSTREL_RESOURCE_DIR", (home.path() / "no-resources").string());
    home.set_env("OSTREL_TEST_TIME_SCALE", "0.01");
    infra::set_current_env(infra::AuthEnv::us);
    server.reply_json("POST", "/ostrel/tracking/add", "{}");
    point_tracking_at(server);
  }

  void TearDown() override {
    telemetry::reset_telemetry_for_tests();
    telemetry::close_queue_for_tests();
    infra::set_current_env(infra::AuthEnv::us);
  }

  void point_tracking_at(const LoopbackServer& target) { home.set_env(kTrackingAddressVariable, target.base_url()); }
  void no_tracking_address() { home.set_env(kTrackingAddressVariable, ""); }

  RawQueueDb raw_queue() { return RawQueueDb(home.user_data_root()); }
  std::int64_t queued_rows() { return raw_queue().scalar("SELECT COUNT(*) FROM telemetry_queue"); }

  TempHome home;
  LoopbackServer server;
};

}  // namespace ostrel::test
