// The size limits of writes, appends and copies through the files tool: each
// refusal names its setting and changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tools/files/files_tool_fixture.hpp"
#include "tools/files/write/size_limits.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::read_text;
using test::write_text;

// The limits come from environment settings that the tests change between calls, so a new value
// has to take effect without a new session.
class SizeLimits : public test_support::FilesToolFixture {};

TEST_F(SizeLimits, WritesAndAppendsStopAtTheConfiguredSize) {
  home.set_env("FILES_WRITE_MAX_BYTES", "8");
  // Exactly eight bytes pass, so the limit itself is still allowed.
  ASSERT_TRUE(files({{"action", "write"}, {"path_ref", "@session/a.txt"}, {"content", "12345678"}}));

  // Both calls carry nine bytes, one over the limit, so the append is too large even before the
  // eight bytes already in the file are counted.
  const Json refused[] = {
      {{"action", "write"}, {"path_ref", "@session/a.txt"}, {"content", "123456789"}},
      {{"action", "append"}, {"path_ref", "@session/a.txt"}, {"content", "123456789"}},
  };
  for (const auto& call : refused) {
    auto result = files(call);
    ASSERT_FALSE(result) << call.dump();
    EXPECT_EQ(result.error().rfind("FILES_WRITE_TOO_LARGE: ", 0), 0u) << result.error();
    EXPECT_NE(result.error().find("FILES_WRITE_MAX_BYTES"), std::string::npos) << result.error();
  }
  EXPECT_EQ(read_text(dir / "a.txt"), "12345678");

  // A transactional write counts the whole file: the append that would pass the limit is refused.
  auto begun = files({{"action", "begin_write"}, {"path_ref", "@session/big.txt"}});
  ASSERT_TRUE(begun) << begun.error();
  const std::string id = (*begun)["write_id"];
  ASSERT_TRUE(files({{"action", "append"}, {"write_id", id}, {"sequence", 1}, {"content", "12345"}}));
  // Four bytes would fit on their own, but 5 + 4 = 9 is over the limit of 8.
  auto over = files({{"action", "append"}, {"write_id", id}, {"sequence", 2}, {"content", "6789"}});
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().find("FILES_WRITE_MAX_BYTES"), std::string::npos) << over.error();
  // The refused append does not end the transaction: it can still be finished, and the file holds
  // only the first piece.
  auto finished = files({{"action", "finish_write"}, {"write_id", id}});
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(read_text(dir / "big.txt"), "12345");

  // A malformed setting falls back to the default.
  home.set_env("FILES_WRITE_MAX_BYTES", "lots");
  // The same nine bytes were refused above, so passing now shows that the limit of 8 is no longer
  // in force.
  EXPECT_TRUE(files({{"action", "write"}, {"path_ref", "@session/a.txt"}, {"content", "123456789"}}));
}

TEST_F(SizeLimits, ACopyKeepsTheFreeSpaceFloorAndTheSessionQuota) {
  write_text(dir / "src/one.txt", std::string(600, 'a'));
  write_text(dir / "src/two.txt", std::string(600, 'b'));

  struct Case {
    const char* setting;
    const char* value;
    const char* code;
  };
  // With 1200 bytes in the session, copying the folder would make 2400 and break the quota of
  // 2000, while one file makes 1800 and fits. The free-space floor is larger than any real disk,
  // so it refuses both copies.
  const Case cases[] = {
      {"FILES_SESSION_QUOTA_BYTES", "2000", "FILES_SESSION_QUOTA_EXCEEDED: "},
      {"FILES_COPY_MIN_FREE_BYTES", "4611686018427387904", "FILES_COPY_NO_ROOM: "},
  };
  for (const auto& c : cases) {
    home.set_env(c.setting, c.value);
    for (const char* source : {"@session/src", "@session/src/one.txt"}) {
      auto copied = files({{"action", "cp"}, {"path_ref", source}, {"dest_ref", "@session/dst"}, {"recursive", true}});
      if (std::string(source) == "@session/src/one.txt" && c.setting == std::string("FILES_SESSION_QUOTA_BYTES")) {
        // 1200 bytes in the session and 600 more stay under the quota.
        ASSERT_TRUE(copied) << copied.error();
        // The copy is removed so that the next case starts again from 1200 bytes and its check
        // that dst is absent holds.
        fs::remove(dir / "dst");
        continue;
      }
      ASSERT_FALSE(copied) << c.setting << " " << source;
      EXPECT_EQ(copied.error().rfind(c.code, 0), 0u) << copied.error();
      EXPECT_NE(copied.error().find(c.setting), std::string::npos) << copied.error();
      EXPECT_FALSE(fs::exists(dir / "dst"));
    }
    // Without this reset the quota would still apply during the free-space case and could refuse
    // the folder copy with the wrong code.
    home.set_env(c.setting, "0");  // the default again
  }
  // With the defaults the copy goes through.
  ASSERT_TRUE(files({{"action", "cp"}, {"path_ref", "@session/src"}, {"dest_ref", "@session/dst"}, {"recursive", true}}));
  EXPECT_EQ(read_text(dir / "dst/two.txt"), std::string(600, 'b'));
}

}  // namespace
}  // namespace ostrel::tools
