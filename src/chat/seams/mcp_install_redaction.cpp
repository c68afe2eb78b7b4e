#include "chat/seams/mcp_install_redaction.hpp"

#include <string>

namespace ostrel::chat {
namespace {

void redact_values(infra::Json& object) {
  if (!object.is_object()) return;
  for (auto& [key, value] : object.items()) value = redacted_value;
}

// "https://user:secret@host:8080/path?key=..." -> "https://host:8080".
std::string summarize_url(const std::string& url) {
  std::string rest = url;
  std::string scheme;
  if (auto at = rest.find("://"); at != std::string::npos) {
    scheme = rest.substr(0, at + 3);
    rest = rest.substr(at + 3);
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto user = rest.rfind('@'); user != std::string::npos) rest = rest.substr(user + 1);
  return scheme + rest;
}

void redact_install_request(infra::Json& request) {
  if (!request.is_object()) return;
  if (request.contains("bearer_token")) request["bearer_token"] = redacted_value;
  if (auto headers = request.find("headers"); headers != request.end()) redact_values(*headers);
  if (auto env = request.find("env"); env != request.end()) redact_values(*env);
  if (auto url = request.find("url"); url != request.end() && url->is_string())
    *url = summarize_url(url->get<std::string>());
}

}  // namespace

infra::Json redact_mcp_install_payload(const infra::Json& arguments) {
  infra::Json copy = arguments;
  redact_install_request(copy);
  if (copy.is_object())
    for (const char* nested : {"server", "install"})
      if (auto inner = copy.find(nested); inner != copy.end()) redact_install_request(*inner);
  return copy;
}

}  // namespace ostrel::chat
