#pragma once
// A private X server for window tests: Xvfb on a display it picks itself,
// stopped when the handle goes away.
#include <memory>
#include <string>

#include "infra/process/process.hpp"

namespace ostrel::test {

class XvfbServer {
 public:
  // Null when Xvfb is not installed or does not come up. `screen` is Xvfb's
  // "<width>x<height>x<depth>".
  static std::unique_ptr<XvfbServer> start(const std::string& screen = "1280x800x24");

  // The DISPLAY value, such as ":42".
  const std::string& display() const { return display_; }

 private:
  XvfbServer() = default;

  std::string display_;
  std::unique_ptr<infra::ChildProcess> server_;
};

}  // namespace ostrel::test
