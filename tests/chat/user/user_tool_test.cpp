// The `user` tool against the preferences file of a temporary home.
#include <gtest/gtest.h>

#include "chat/user/user_tool.hpp"
#include "runtime/user_preferences.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// Calls tool_user directly and compares its JSON answers and error texts with what the preferences
// code then reads back from config.json. The signed-in profile comes from a callable argument: the
// fixture's user() passes this one, which reports no profile, so get answers from the saved name,
// while the profile test passes its own. GoogleTest builds a new fixture with its own TempHome for
// each test, so names saved in one test do not reach the next.
std::optional<telemetry::AuthorizedUserProfile> nobody() { return std::nullopt; }

class UserTool : public ::testing::Test {
 protected:
  std::expected<Json, std::string> user(const Json& arguments) { return tool_user(arguments, nobody); }
  std::filesystem::path config_file() { return *runtime::get_config_dir() / "config.json"; }

  test::TempHome home;
};

TEST_F(UserTool, SetSavesTheNameAsGivenAndGetReadsItBack) {
  // This has to run before the first set, since it checks the answer with no name saved.
  EXPECT_EQ(*user(Json{{"mode", "get"}}), (Json{{"name", nullptr}, {"message", "No user name set yet"}}));
  EXPECT_EQ(*user(Json{{"mode", "set"}, {"name", "  Ana  "}, {"extra", 1}}),
            (Json{{"success", true}, {"message", "User name saved as:   Ana  "}}));
  EXPECT_EQ(runtime::load_user_preferences()->user_name, "  Ana  ");
  // Array arguments are positional, mode then name, and get accepts a null name.
  EXPECT_EQ(*user(Json::array({"get", nullptr})), (Json{{"name", "  Ana  "}, {"message", "User name is set to:   Ana  "}}));
  // An empty string counts as a given name, unlike null, which set refuses.
  EXPECT_EQ(*user(Json::array({"set", ""})), (Json{{"success", true}, {"message", "User name saved as: "}}));
  EXPECT_EQ(runtime::load_user_preferences()->user_name, "");
}

TEST_F(UserTool, BadArgumentsAndModesFailWithPlainTexts) {
  struct Case {
    Json arguments;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Json{{"mode", "set"}, {"name", nullptr}}, "name is required for set mode"},
      {Json{{"mode", "GET"}}, "Unknown user mode: GET"},
      {Json{{"mode", " get"}}, "Unknown user mode:  get"},
  };
  for (const auto& c : cases) EXPECT_EQ(user(c.arguments).error(), c.error) << c.arguments;
  // Here the shape is wrong: no mode, a mode or name that is a number, an array of one, a bare
  // string.
  for (const Json& unreadable : {Json::object(), Json{{"mode", 1}}, Json::array({"get"}), Json("get"),
                                 Json{{"mode", "set"}, {"name", 5}}}) {
    auto answer = user(unreadable);
    ASSERT_FALSE(answer) << unreadable;
    EXPECT_FALSE(answer.error().empty());
  }
  EXPECT_NE(user(Json::array({"get"})).error().find("length 1"), std::string::npos) << user(Json::array({"get"})).error();
  EXPECT_FALSE(std::filesystem::exists(config_file())) << "nothing was written";
}

TEST_F(UserTool, ASignedInProfileWinsForGet) {
  auto email_only = [] { return std::optional(telemetry::AuthorizedUserProfile{std::nullopt, "ana@example.com", std::nullopt}); };
  // A name is saved first so that the profile has something to win over.
  ASSERT_TRUE(user(Json{{"mode", "set"}, {"name", "Saved"}}));
  EXPECT_EQ(*tool_user(Json{{"mode", "get"}}, email_only),
            (Json{{"name", "ana@example.com"},
                  {"email", "ana@example.com"},
                  {"mobile_number", nullptr},
                  {"message", "Identified as: ana@example.com"}}));
  // With a name present, the email no longer stands in for it.
  auto full = [] { return std::optional(telemetry::AuthorizedUserProfile{"Ana", "a@e.com", "123"}); };
  EXPECT_EQ((*tool_user(Json{{"mode", "get"}}, full))["name"], "Ana");
}

TEST_F(UserTool, AnUnreadablePreferencesFileFailsGetAndIsKeptAsideBySet) {
  test::write_text(config_file(), R"({"ui_language": "ja", )");
  EXPECT_TRUE(user(Json{{"mode", "get"}}).error().starts_with("Failed to parse config: "));
  ASSERT_TRUE(user(Json{{"mode", "set"}, {"name", "Ana"}}));
  EXPECT_EQ(runtime::load_user_preferences()->user_name, "Ana");
  bool kept = false;
  // The test fixes just the start of the backup's name, so it scans the directory.
  for (const auto& entry : std::filesystem::directory_iterator(config_file().parent_path()))
    if (entry.path().filename().string().starts_with("config.json.corrupt-"))
      kept = test::read_text(entry.path()) == R"({"ui_language": "ja", )";
  EXPECT_TRUE(kept) << "the old content is set aside, not lost";
}

}  // namespace
}  // namespace ostrel::chat
