#pragma once
// JSON written inline in a test: `j(R"({"a": 1})")`. A literal that does not
// parse throws, which fails the test at that line. Also the shape of an MCP
// result with structured content.
#include <string_view>
#include <utility>

#include "infra/text/json.hpp"

namespace ostrel::test {

inline infra::Json j(std::string_view text) { return infra::Json::parse(text); }

// {"structuredContent": payload}
inline infra::Json structured(infra::Json payload) { return infra::Json{{"structuredContent", std::move(payload)}}; }

}  // namespace ostrel::test
