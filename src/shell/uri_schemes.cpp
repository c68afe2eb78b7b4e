#include "shell/uri_schemes.hpp"

namespace ostrel::shell {

bool UriSchemes::register_scheme(std::string scheme, UriSchemeHandler handler) {
  std::lock_guard lock(mutex_);
  return handlers_.emplace(std::move(scheme), std::move(handler)).second;
}

bool UriSchemes::contains(std::string_view scheme) const {
  std::lock_guard lock(mutex_);
  return handlers_.contains(scheme);
}

std::vector<std::string> UriSchemes::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [name, handler] : handlers_) out.push_back(name);
  return out;
}

UriSchemeResponse UriSchemes::handle(std::string_view scheme, const UriSchemeRequest& request) const {
  UriSchemeHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(scheme);
    if (it == handlers_.end()) return UriSchemeResponse{404, {}, {}};
    handler = it->second;
  }
  return handler(request);
}

}  // namespace ostrel::shell
