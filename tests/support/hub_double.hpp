#pragma once
// A loopback double of the skill hub: GET /hub/skill/list answers the
// catalogue envelope {status, data: {total, items}} (or a scripted fault),
// GET /hub/skill/by-id/<id>/export answers that id's package bytes (404 for
// an unknown id). Every request is recorded with its headers. Point the
// region at it with OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN = base_url()
// and admit loopback with OSTREL_TEST_ALLOW_LOOPBACK_FETCH=1.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/loopback_server.hpp"

namespace ostrel::test {

class HubDouble {
 public:
  HubDouble();

  std::string base_url() const { return server_.base_url(); }
  LoopbackServer& server() { return server_; }

  // The catalogue's items as JSON objects; answered with status true and total = count.
  void set_items(nlohmann::ordered_json items);
  // The whole list reply as text, status and body (a fault a test scripts).
  void set_list_reply(std::string body, int status = 200);
  // The list route's head sent, then nothing until the server is released.
  void stall_list();
  void set_package(const std::string& id, std::string bytes);

  std::vector<RecordedRequest> list_requests() const;
  std::vector<RecordedRequest> export_requests() const;

 private:
  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> packages_;
};

}  // namespace ostrel::test
