// One realistic call of each digest family against a golden file written by
// hand: the call's tool name, input and result, and the digest it must give.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/text_files.hpp"
#include "tools/digests/path_handle_digest.hpp"
#include "tools/digests/tool_result_digest.hpp"
#include "support/test_paths.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

Json golden(const std::string& family) {
  auto path = test::source_dir() / "tests" / "tools" / "digests" / "golden" / (family + ".json");
  return Json::parse(test::read_text(path));
}

class DigestGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(DigestGolden, TheDigestMatchesTheGoldenFile) {
  const Json call = golden(GetParam());
  const Json digest =
      build_tool_result_digest(call["tool_name"].get<std::string>(), call["input"], call["result"]);
  EXPECT_EQ(digest, call["digest"]) << digest.dump(2);
}

INSTANTIATE_TEST_SUITE_P(Families, DigestGolden,
                         ::testing::Values("search", "fetch", "exec", "files", "python", "web_fetch", "skills",
                                           "web_search", "result_read", "generic_mcp"),
                         [](const auto& info) { return std::string(info.param); });

TEST(DigestGolden, PathHandles) {
  const Json call = golden("path_handles");
  auto digest = digest_path_handles(call["result"], call["limit"].get<std::size_t>());
  EXPECT_EQ((Json{{"count", digest.count}, {"sample", digest.sample}}), call["digest"]);
}

}  // namespace
}  // namespace ostrel::tools
