// The stream fields of an exec result: standard output that is one JSON value
// comes parsed too, when the value is one the core can hold; else a warning
// says why it was not.
#include "tools/exec/exec_result_fields.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ostrel::tools {
namespace {

using infra::Json;

TEST(ExecStreamFields, PrintedJsonIsParsedWithinTheBoundsAndShownAsTextEitherWay) {
  std::string numbers = "[0";
  for (int i = 0; i < 1'000'000; ++i) numbers += ",0";
  numbers += "]";
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  struct Case {
    std::string name;
    std::string printed;
    bool truncated;
    std::optional<Json> parsed;
    std::string warning;  // empty: none
  };
  const std::vector<Case> cases = {
      {"a report", " {\"ok\": [1, 2]}\n", false, Json{{"ok", {1, 2}}}, ""},
      {"a cut report", "{\"ok\": [1, 2]}", true, std::nullopt, ""},
      {"plain text", "done\n", false, std::nullopt, ""},
      // Two MiB of text whose value would take far more than the bound.
      {"a million numbers", numbers, false, std::nullopt,
       "Standard output (1.9 MiB) was not read as JSON: its value would take more than the 16 MiB the core holds of "
       "one; it is kept as text."},
      {"arrays 200,000 deep", deep, false, std::nullopt,
       "Standard output (390.6 KiB) was not read as JSON: it is nested deeper than 448 levels; it is kept as text."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExecForegroundStreams streams{.stdout_text = c.printed, .stdout_size_bytes = c.printed.size(),
                                  .stdout_truncated = c.truncated};
    Json value = Json::object();
    attach_exec_stream_fields(value, streams);
    EXPECT_EQ(value["stdout"], c.printed);
    if (c.parsed) {
      EXPECT_EQ(value["stdout_json"], *c.parsed);
    } else {
      EXPECT_FALSE(value.contains("stdout_json"));
    }
    if (c.warning.empty()) {
      EXPECT_FALSE(value.contains("warnings"));
    } else {
      EXPECT_EQ(value["warnings"], Json::array({c.warning}));
    }
  }
}

}  // namespace
}  // namespace ostrel::tools
