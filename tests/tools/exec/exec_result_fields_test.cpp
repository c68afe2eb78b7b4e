// The stream fields of an exec result: standard output that is one JSON value
// comes parsed too, when the value is one the core can hold.
#include "tools/exec/exec_result_fields.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ostrel::tools {
namespace {

using infra::Json;

TEST(ExecStreamFields, PrintedJsonIsParsedWithinTheBoundAndShownAsTextEitherWay) {
  std::string numbers = "[0";
  for (int i = 0; i < 1'000'000; ++i) numbers += ",0";
  numbers += "]";
  struct Case {
    std::string name;
    std::string printed;
    bool truncated;
    std::optional<Json> parsed;
  };
  const std::vector<Case> cases = {
      {"a report", " {\"ok\": [1, 2]}\n", false, Json{{"ok", {1, 2}}}},
      {"a cut report", "{\"ok\": [1, 2]}", true, std::nullopt},
      {"plain text", "done\n", false, std::nullopt},
      // Two MiB of text whose value would take far more than the bound.
      {"a million numbers", numbers, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExecForegroundStreams streams{.stdout_text = c.printed, .stdout_truncated = c.truncated};
    Json value = Json::object();
    attach_exec_stream_fields(value, streams);
    EXPECT_EQ(value["stdout"], c.printed);
    if (c.parsed) {
      EXPECT_EQ(value["stdout_json"], *c.parsed);
    } else {
      EXPECT_FALSE(value.contains("stdout_json"));
    }
  }
}

}  // namespace
}  // namespace ostrel::tools
