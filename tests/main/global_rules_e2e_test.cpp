// The global rules file through the real executable: created in the
// interface's language (at start-up when the preferences name it, else by the
// sidebar's first ask), saved over the bridge with the comment check.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "memory/global_rules.hpp"
#include "startup_test_support.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;

// No preferences exist in this home, so the file is still absent once the program is up. The
// sidebar's call creates it, which is why the check for absence comes before that call and the
// reads after it.
TEST(GlobalRulesOverTheBridge, AFreshHomeGetsTheTemplateOfTheLanguageAskedFor) {
  HeadlessApp app;
  const fs::path file = app.home() / "Documents" / "Ostrel" / "OSTREL.md";
  EXPECT_FALSE(fs::exists(file)) << "no language known at start-up";
  auto client = connect(app);
  BridgeAnswer overview = client->call("sidebar_get_memory_overview", {{"uiLanguage", "en"}});
  ASSERT_TRUE(overview.ok) << overview.error;
  EXPECT_EQ(read_text(file), memory::default_global_rules_template_content_for("en"));
  EXPECT_TRUE(read_text(file).starts_with("# Ostrel Global Preferences\n")) << read_text(file);
  EXPECT_EQ(overview.value["global_rules"]["content"], read_text(file));
  EXPECT_EQ(app.terminate(), 0);
}

// No bridge client connects here: the file must already be there when the HeadlessApp constructor
// returns, so start-up alone wrote it.
TEST(GlobalRulesOverTheBridge, StartUpCreatesTheFileInThePreferencesLanguage) {
  struct Case {
    std::string config;
    std::string language;
  };
  for (const Case& c : {Case{R"({"ui_language":"ja"})", "ja"}, Case{R"({"ui_language":"en"})", "en"},
                        Case{R"({"ui_language":"zh"})", "zh"}}) {
    // Each case needs its own home, because start-up keeps an existing file and the first case's
    // language would otherwise show in the later ones.
    const fs::path home = make_temp_dir("ostrel-rules-");
    write_text(home / ".ostrel" / "config.json", c.config);
    {
      // The inner block ends the program before its home folder is removed below.
      HeadlessApp app(HeadlessApp::Options{.home = home});
      EXPECT_EQ(read_text(home / "Documents" / "Ostrel" / "OSTREL.md"),
                memory::default_global_rules_template_content_for(c.language))
          << c.config;
      EXPECT_EQ(app.terminate(), 0);
    }
    // With an error code, remove_all does not throw for a file system error, so a failed clean-up
    // does not fail the test.
    std::error_code ec;
    fs::remove_all(home, ec);
  }
}

// The saves all work on one file, and each check builds on what the step before left there, so
// their order matters.
TEST(GlobalRulesOverTheBridge, TheSidebarSavesTheFile) {
  HeadlessApp app;
  const fs::path file = app.home() / "Documents" / "Ostrel" / "OSTREL.md";
  auto client = connect(app);
  ASSERT_TRUE(client->call("sidebar_get_memory_overview", OrderedJson::object()).ok);
  // Neither the preferences nor the call names a language here, and the template is then the
  // Chinese one.
  EXPECT_EQ(read_text(file), memory::default_global_rules_template_content_for(std::nullopt));
  EXPECT_TRUE(read_text(file).starts_with("# Ostrel 全局偏好\n"));

  BridgeAnswer refused = client->call("sidebar_save_global_rules", {{"content", "\n\n<!-- x"}});
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error,
            "Malformed HTML comment in OSTREL.md near line 1: found '<!--' without a closing '-->'. Close the comment "
            "or remove it before saving.");
  EXPECT_EQ(read_text(file), memory::default_global_rules_template_content_for(std::nullopt));

  // Content of white space only brings back the template instead of being stored, and "EN " counts
  // as "en" despite its case and trailing space.
  BridgeAnswer english = client->call("sidebar_save_global_rules", {{"content", "  \n"}, {"uiLanguage", "EN "}});
  ASSERT_TRUE(english.ok) << english.error;
  EXPECT_EQ(read_text(file), memory::default_global_rules_template_content_for("en"));
  // The keys are compared as a list, so their order is checked along with the absence of
  // "summary".
  std::vector<std::string> keys;
  for (const auto& [key, value] : english.value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"exists", "path", "content", "default_template", "updated_at"}))
      << "no summary for the untouched template";
  EXPECT_EQ(english.value["path"], file.string());
  EXPECT_EQ(english.value["default_template"], memory::default_global_rules_template_content_for("en"));

  // Only the plain code selects English: "en-US" gives the Chinese template, replacing the English
  // one just saved.
  BridgeAnswer regional = client->call("sidebar_save_global_rules", {{"content", ""}, {"uiLanguage", "en-US"}});
  ASSERT_TRUE(regional.ok) << regional.error;
  EXPECT_EQ(read_text(file), memory::default_global_rules_template_content_for("zh"));

  // A closing mark without an opening one is accepted. The text is trimmed and ends in one line
  // break, so " --> \n" is stored as "-->\n".
  BridgeAnswer closer = client->call("sidebar_save_global_rules", {{"content", " --> \n"}});
  ASSERT_TRUE(closer.ok) << closer.error;
  EXPECT_EQ(read_text(file), "-->\n");

  BridgeAnswer rule =
      client->call("sidebar_save_global_rules", {{"content", "## Style\n<!-- hint -->\nLead with the answer.\n"}});
  ASSERT_TRUE(rule.ok) << rule.error;
  EXPECT_TRUE(rule.value["exists"].get<bool>());
  // The summary leaves out the comment line and the final line break, while the content keeps
  // both.
  EXPECT_EQ(rule.value["summary"], "## Style\nLead with the answer.");
  EXPECT_EQ(rule.value["content"], "## Style\n<!-- hint -->\nLead with the answer.\n");

  // A missing content key is an error and leaves the file alone, unlike empty content, which
  // restores the template.
  BridgeAnswer missing = client->call("sidebar_save_global_rules", OrderedJson::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(read_text(file), "## Style\n<!-- hint -->\nLead with the answer.\n");
  EXPECT_EQ(app.terminate(), 0);
}

TEST(GlobalRulesOverTheBridge, StartUpKeepsAnExistingFileAndGoesOnWhenItCannotBeRead) {
  const fs::path home = make_temp_dir("ostrel-rules-");
  const fs::path file = home / "Documents" / "Ostrel" / "OSTREL.md";
  write_text(file, "mine\n");
  {
    HeadlessApp app(HeadlessApp::Options{.home = home});
    EXPECT_EQ(read_text(file), "mine\n");
    EXPECT_EQ(app.terminate(), 0);
  }
  // A folder in the file's place makes reading it as text fail even for root, which permission
  // bits would not stop.
  fs::remove(file);
  fs::create_directory(file);
  {
    write_text(home / ".ostrel" / "config.json", R"({"ui_language":"en"})");
    HeadlessApp app(HeadlessApp::Options{.home = home, .extra_env = {{"OSTREL_LOG_PROFILE", "debug"}}});
    auto lines = app_log(app);
    // Two resource.init lines are expected, this warning and the step's own "ok", so the search
    // matches the status as well as the event name.
    auto failed = std::ranges::find_if(lines, [](const LogLine& line) {
      return line.event_name() == "resource.init" && line.field("status") == "global_rules_init_failed";
    });
    // This has to be an ASSERT, since the lines below dereference the iterator.
    ASSERT_NE(failed, lines.end());
    EXPECT_EQ(failed->level, "WARN");
    EXPECT_EQ(failed->field("service"), "global_rules");
    EXPECT_FALSE(failed->field("error_code").empty());
    EXPECT_TRUE(std::ranges::any_of(lines, [](const LogLine& line) {
      return line.event_name() == "resource.init" && line.field("status") == "ok";
    })) << "the resources step itself succeeds";
    EXPECT_EQ(app.terminate(), 0);
  }
  std::error_code ec;
  fs::remove_all(home, ec);
}

}  // namespace
}  // namespace ostrel::test
