/*
 * Answers as a skill hub with a catalogue and downloadable packages. The list is a fixed route of
 * the loopback server, which the setters script, while package exports go through the handler for
 * unrouted requests and are looked up in packages_ at the time of the request. A package can thus
 * be set while the server is already running.
 */
#include "support/hub_double.hpp"

namespace ostrel::test {

HubDouble::HubDouble() {
  // Gives the list route an empty catalogue from the start, so a test that sets no items still
  // gets a valid reply.
  set_items(nlohmann::ordered_json::array());
  server_.handle_unrouted([this](const httplib::Request& request, httplib::Response& response) {
    const std::string prefix = "/hub/skill/by-id/";
    const std::string suffix = "/export";
    // The size test makes the id at least one character long. "/hub/skill/by-id/export" passes
    // both other tests because they share a slash, but its 23 characters are fewer than 17 + 7,
    // and the subtraction below would wrap around.
    if (request.method == "GET" && request.path.starts_with(prefix) && request.path.ends_with(suffix) &&
        request.path.size() > prefix.size() + suffix.size()) {
      const std::string id = request.path.substr(prefix.size(), request.path.size() - prefix.size() - suffix.size());
      // Requests are handled on the server's threads while a test may be calling set_package.
      std::lock_guard lock(mutex_);
      if (auto found = packages_.find(id); found != packages_.end()) {
        response.set_content(found->second, "application/zip");
        return;
      }
    }
    response.status = 404;
    response.set_content("not found", "text/plain");
  });
}

void HubDouble::set_items(nlohmann::ordered_json items) {
  const nlohmann::ordered_json reply{{"status", true}, {"data", {{"total", items.size()}, {"items", items}}}};
  set_list_reply(reply.dump());
}

void HubDouble::set_list_reply(std::string body, int status) {
  server_.reply_status("GET", "/hub/skill/list", status, std::move(body), "application/json");
}

void HubDouble::stall_list() { server_.reply_stall("GET", "/hub/skill/list", "application/json"); }

void HubDouble::set_package(const std::string& id, std::string bytes) {
  std::lock_guard lock(mutex_);
  packages_[id] = std::move(bytes);
}

std::vector<RecordedRequest> HubDouble::list_requests() const {
  std::vector<RecordedRequest> out;
  for (auto& request : server_.requests()) {
    if (request.path == "/hub/skill/list") out.push_back(std::move(request));
  }
  return out;
}

std::vector<RecordedRequest> HubDouble::export_requests() const {
  std::vector<RecordedRequest> out;
  for (auto& request : server_.requests()) {
    // The prefix alone decides, so requests for unknown ids are listed too.
    if (request.path.starts_with("/hub/skill/by-id/")) out.push_back(std::move(request));
  }
  return out;
}

}  // namespace ostrel::test
