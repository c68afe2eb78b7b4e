/*
 * Checks that preferences are read, cleaned and written back as one JSON file in a temporary home,
 * while the custom endpoint's API key is kept apart in a credential store. Tests write a config
 * file or call a setter, then compare the file's text, the loaded preferences and the stored key.
 * A setter loads the file, changes one thing and writes the whole record again, so it also drops
 * unknown keys and moves a key left in the file. With the store unavailable, a typed key is held
 * in memory instead. The in-memory store is shared by the whole process, so the fixture clears it
 * before and after each test.
 */
#include "runtime/user_preferences.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "infra/files/atomic_file.hpp"
#include "runtime/credential_store.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace ostrel::runtime;
namespace fs = std::filesystem;
using ostrel::infra::OrderedJson;

// The file as written when nothing is set. It has no custom_llm_apikey line, although the
// preferences handed to callers do have that field. One test replaces the first null by its
// offset, so text before it cannot change freely.
constexpr const char* kDefaultsFile =
    "{\n"
    "  \"user_name\": null,\n"
    "  \"ui_language\": null,\n"
    "  \"last_chat_attachment_dir\": null,\n"
    "  \"managed_runtime_trusted\": false,\n"
    "  \"semantic_memory_enabled\": false,\n"
    "  \"custom_llm_endpoint\": null,\n"
    "  \"auth_env\": null,\n"
    "  \"global_shortcut\": null\n"
    "}";

struct PreferencesTest : ::testing::Test {
  ostrel::test::TempHome home;
  fs::path config = home.path() / ".ostrel" / "config.json";

  // The setting has to be in place before a test touches preferences, or the key could go to the
  // desktop's real keyring.
  PreferencesTest() {
    home.set_env("OSTREL_CREDENTIAL_STORE", "memory");
    memory_credential_store().clear();
  }
  ~PreferencesTest() override { memory_credential_store().clear(); }

  void write_config(const std::string& text) {
    fs::create_directories(config.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // code under test reads the full text.
    std::ofstream(config, std::ios::binary) << text;
  }
  std::string read_config() { return ostrel::infra::read_file_to_string(config).value_or("<missing>"); }
  // value() throws when the lookup failed, so this may be called only while the store is
  // available. A key that is not there gives nullopt.
  std::optional<std::string> stored_key() { return memory_credential_store().lookup("custom_llm_apikey").value(); }
  // Iterating a folder that does not exist throws, so a config file must have been written before
  // this is called.
  std::vector<fs::path> set_aside_files() {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(config.parent_path())) {
      if (e.path().filename().string().starts_with("config.json.corrupt-")) found.push_back(e.path());
    }
    return found;
  }
};

TEST_F(PreferencesTest, NoFileGivesDefaultsAndCreatesNothing) {
  auto prefs = get_user_preferences_impl();
  ASSERT_TRUE(prefs) << prefs.error();
  // Unlike the file, this result lists custom_llm_apikey, here null since the store is empty.
  EXPECT_EQ(ostrel::infra::json_dump(*prefs),
            R"({"user_name":null,"ui_language":null,"custom_llm_apikey":null,"last_chat_attachment_dir":null,)"
            R"("managed_runtime_trusted":false,"semantic_memory_enabled":false,"custom_llm_endpoint":null,)"
            R"("auth_env":null,"global_shortcut":null})");
  EXPECT_FALSE(fs::exists(config));
}

TEST_F(PreferencesTest, FileShapeAfterSettersAndUnknownKeysDropped) {
  write_config(R"({"user_name":"old","mystery":{"a":1},"auth_env":"eu"})");
  // An empty name is a value of its own and is stored as "", not turned into null. The second
  // setter reads what the first one wrote, so both changes and the earlier auth_env must be in the
  // final text.
  ASSERT_TRUE(set_user_name_impl(""));
  ASSERT_TRUE(save_global_shortcut_impl("Alt+Space"));
  EXPECT_EQ(read_config(),
            "{\n"
            "  \"user_name\": \"\",\n"
            "  \"ui_language\": null,\n"
            "  \"last_chat_attachment_dir\": null,\n"
            "  \"managed_runtime_trusted\": false,\n"
            "  \"semantic_memory_enabled\": false,\n"
            "  \"custom_llm_endpoint\": null,\n"
            "  \"auth_env\": \"eu\",\n"
            "  \"global_shortcut\": \"Alt+Space\"\n"
            "}");
  ASSERT_TRUE(save_global_shortcut_impl(std::nullopt));
  EXPECT_EQ(load_user_preferences()->global_shortcut, std::nullopt);
}

TEST_F(PreferencesTest, LoadingCleansLanguageAndAttachmentFolder) {
  // The folder must exist for the first case: a path to a missing folder loads as unset, as does a
  // relative one.
  fs::create_directories(home.path() / "picked");
  struct Case {
    std::string language_json, dir_json;
    std::optional<std::string> language, dir;
  };
  const std::string picked = (home.path() / "picked").string();
  const Case cases[] = {
      {R"(" ZH ")", "\"  " + picked + " \"", "zh", picked},
      {R"("zh-CN")", R"("relative/dir")", std::nullopt, std::nullopt},
      {"null", "\"" + (home.path() / "gone").string() + "\"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The values are pasted in as raw JSON, quotes included, so that a case can also give a bare
    // null.
    write_config("{\"ui_language\":" + c.language_json + ",\"last_chat_attachment_dir\":" + c.dir_json + "}");
    auto prefs = load_user_preferences();
    ASSERT_TRUE(prefs) << prefs.error();
    EXPECT_EQ(prefs->ui_language, c.language) << c.language_json;
    EXPECT_EQ(prefs->last_chat_attachment_dir, c.dir) << c.dir_json;
  }
}

TEST_F(PreferencesTest, UiLanguageCommand) {
  ASSERT_TRUE(set_ui_language_impl(" EN "));
  EXPECT_EQ(load_user_preferences()->ui_language, "en");
  std::string before = read_config();
  // A refused language leaves the file byte for byte as it was. The empty string is refused as
  // well, so it is no way to clear the setting.
  for (auto bad : {"fr", "zh-CN", "", "chinese"}) {
    auto refused = set_ui_language_impl(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Unsupported ui language");
  }
  EXPECT_EQ(read_config(), before);
}

TEST_F(PreferencesTest, ParseErrorsAreReported) {
  // Besides broken JSON these are a repeated key in the record, an endpoint without its required
  // base_url, a repeated key inside the endpoint, and a string where a boolean belongs.
  const std::string bad_files[] = {
      "not json",
      R"({"user_name":"a","user_name":"b"})",
      R"({"custom_llm_endpoint":{"chat_model":"m"}})",
      R"({"custom_llm_endpoint":{"base_url":"u","base_url":"v"}})",
      R"({"managed_runtime_trusted":"yes"})",
  };
  for (const auto& text : bad_files) {
    write_config(text);
    auto loaded = get_user_preferences_impl();
    ASSERT_FALSE(loaded) << text;
    EXPECT_TRUE(loaded.error().starts_with("Failed to parse config: ")) << loaded.error();
  }
  // Repeated keys outside the record's own objects are not its business.
  write_config(R"({"other":{"k":1,"k":2}})");
  EXPECT_TRUE(load_user_preferences());
}

TEST_F(PreferencesTest, CorruptFileIsSetAsideAndTheStoredKeySurvives) {
  ASSERT_TRUE(save_custom_llm_endpoint(CustomLlmEndpoint{"https://llm.example", "m", {}, {}}, "sk-1"));
  write_config("{broken");
  ASSERT_FALSE(get_user_preferences_impl());

  // The setter cannot read "{broken", so it renames the file and starts from defaults. That loses
  // the endpoint, which lived in the file, but not the key, which lives in the store.
  ASSERT_TRUE(set_user_name_impl("Ada"));
  auto aside = set_aside_files();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ostrel::infra::read_file_to_string(aside[0]).value(), "{broken");
  auto prefs = load_user_preferences();
  ASSERT_TRUE(prefs) << prefs.error();
  EXPECT_EQ(prefs->user_name, "Ada");
  EXPECT_EQ(prefs->custom_llm_endpoint, std::nullopt);
  EXPECT_EQ(stored_key(), "sk-1");
  EXPECT_EQ(prefs->custom_llm_apikey, "sk-1");

  // A refused change sets nothing aside and writes nothing.
  write_config("{broken again");
  ASSERT_FALSE(save_custom_llm_endpoint(CustomLlmEndpoint{"http://u/v1", {}, {}, {}}, "  "));
  EXPECT_EQ(read_config(), "{broken again");
  // The one file counted here is still the one from the first change.
  EXPECT_EQ(set_aside_files().size(), 1u);
}

TEST_F(PreferencesTest, CustomEndpointAndKey) {
  auto refused = save_custom_llm_endpoint(CustomLlmEndpoint{"http://u/v1", {}, {}, {}}, " \t ");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Custom LLM API key is required");
  EXPECT_FALSE(fs::exists(config));
  EXPECT_FALSE(save_custom_llm_endpoint(CustomLlmEndpoint{"http://u/v1", {}, {}, {}}, std::nullopt));
  // The address begins with "http" but lacks "://", so looking at the first four letters would not
  // be enough to refuse it.
  EXPECT_EQ(save_custom_llm_endpoint(CustomLlmEndpoint{"http127.0.0.1:8000/v1", {}, {}, {}}, "sk-1").error(),
            "The base URL must start with http:// or https:// and the server's address, for example "
            "http://127.0.0.1:8000/v1");
  EXPECT_FALSE(fs::exists(config));

  // The base URL keeps its surrounding spaces when saved, whereas the key is trimmed before it is
  // stored. The model left out here must appear in the file as null.
  CustomLlmEndpoint endpoint{" https://llm.example/v1 ", "chat", std::nullopt, "embed"};
  ASSERT_TRUE(save_custom_llm_endpoint(endpoint, "  sk-secret  "));
  EXPECT_EQ(stored_key(), "sk-secret");
  EXPECT_EQ(read_config().find("sk-secret"), std::string::npos);
  EXPECT_NE(read_config().find("\"custom_llm_endpoint\": {\n    \"base_url\": \" https://llm.example/v1 \",\n"
                               "    \"chat_model\": \"chat\",\n    \"multimodal_model\": null,\n"
                               "    \"embedding_model\": \"embed\"\n  },"),
            std::string::npos)
      << read_config();
  auto prefs = load_user_preferences();
  ASSERT_TRUE(prefs);
  EXPECT_EQ(prefs->custom_llm_endpoint, endpoint);
  EXPECT_EQ(prefs->custom_llm_apikey, "sk-secret");

  // Clearing the endpoint removes the stored key, and a key passed along with it is ignored, not
  // stored.
  ASSERT_TRUE(save_custom_llm_endpoint(std::nullopt, "sk-other"));
  EXPECT_EQ(stored_key(), std::nullopt);
  prefs = load_user_preferences();
  EXPECT_EQ(prefs->custom_llm_endpoint, std::nullopt);
  EXPECT_EQ(prefs->custom_llm_apikey, std::nullopt);
}

TEST_F(PreferencesTest, StoredKeyIsTrimmedAndOlderFileKeyMovesToTheStore) {
  write_config(R"({"user_name":"u"})");
  // Writing to the store directly skips the trimming done on save, so this shows that loading
  // trims too. A key of spaces alone then counts as no key.
  ASSERT_TRUE(memory_credential_store().store("custom_llm_apikey", "l", "  sk-t  "));
  EXPECT_EQ(load_user_preferences()->custom_llm_apikey, "sk-t");
  ASSERT_TRUE(memory_credential_store().store("custom_llm_apikey", "l", "   "));
  EXPECT_EQ(load_user_preferences()->custom_llm_apikey, std::nullopt);
  // With the store emptied, the key in the file written next is the only one there is.
  ASSERT_TRUE(memory_credential_store().remove("custom_llm_apikey"));

  write_config(R"({"custom_llm_apikey":" sk-legacy ","custom_llm_endpoint":{"base_url":"u"}})");
  EXPECT_EQ(load_user_preferences()->custom_llm_apikey, "sk-legacy");
  // Loading alone can use a key found in the file. This save, though it only changes the name,
  // moves the trimmed key into the store and writes the file without it.
  ASSERT_TRUE(set_user_name_impl("n"));
  EXPECT_EQ(stored_key(), "sk-legacy");
  EXPECT_EQ(read_config().find("sk-legacy"), std::string::npos);
  EXPECT_EQ(load_user_preferences()->custom_llm_apikey, "sk-legacy");
}

TEST_F(PreferencesTest, WithoutAKeyringATypedKeyIsHeldForThisRunAndTheEndpointSaved) {
  memory_credential_store().set_unavailable(true);
  // Neither save has a key to keep, so an unavailable store must not make them fail.
  ASSERT_TRUE(set_user_name_impl("n"));
  ASSERT_TRUE(save_custom_llm_endpoint(std::nullopt, std::nullopt));
  // Offset 17 is the null after user_name: two characters for the brace and line break, then
  // fifteen for the indent, quoted name, colon and space. The four letters give way to the quoted
  // name.
  EXPECT_EQ(read_config(), std::string(kDefaultsFile).replace(17, 4, "\"n\""));

  const CustomLlmEndpoint endpoint{"http://u/v1", "c", "m", "e"};
  ASSERT_TRUE(save_custom_llm_endpoint(endpoint, " sk-typed "));
  EXPECT_EQ(read_config().find("sk-typed"), std::string::npos);
  auto prefs = load_user_preferences();
  ASSERT_TRUE(prefs) << prefs.error();
  EXPECT_EQ(prefs->custom_llm_endpoint, endpoint);
  EXPECT_EQ(prefs->custom_llm_apikey, "sk-typed");
  EXPECT_EQ(get_custom_llm_key_source_impl().value(), "memory");

  // Other saves keep the held key and never write it.
  ASSERT_TRUE(set_user_name_impl("m"));
  EXPECT_EQ(load_user_preferences()->custom_llm_apikey, "sk-typed");
  EXPECT_EQ(read_config().find("sk-typed"), std::string::npos);

  // A keyring that comes back takes the next typed key, and the held one goes.
  memory_credential_store().set_unavailable(false);
  ASSERT_TRUE(save_custom_llm_endpoint(endpoint, "sk-kept"));
  EXPECT_EQ(stored_key(), "sk-kept");
  EXPECT_EQ(get_custom_llm_key_source_impl().value(), "keyring");
  // If the key held earlier had survived the save to the store, it would come back once the stored
  // one is removed. Finding none shows it was dropped.
  ASSERT_TRUE(memory_credential_store().remove("custom_llm_apikey"));
  EXPECT_EQ(load_user_preferences()->custom_llm_apikey, std::nullopt);

  // Clearing the endpoint drops a held key too.
  memory_credential_store().set_unavailable(true);
  ASSERT_TRUE(save_custom_llm_endpoint(endpoint, "sk-again"));
  EXPECT_EQ(load_user_preferences()->custom_llm_apikey, "sk-again");
  ASSERT_TRUE(save_custom_llm_endpoint(std::nullopt, std::nullopt));
  EXPECT_EQ(load_user_preferences()->custom_llm_apikey, std::nullopt);
  EXPECT_EQ(get_custom_llm_key_source_impl().value(), std::nullopt);
}

TEST_F(PreferencesTest, WithoutAKeyringAKeyLeftInAnOlderFileIsNotDropped) {
  memory_credential_store().set_unavailable(true);
  write_config(R"({"custom_llm_apikey":"sk-legacy","custom_llm_endpoint":{"base_url":"u"}})");
  // Saving would rewrite the file without the key while the store cannot take it, and the only
  // copy would be lost. The setter therefore fails and leaves the file alone. Its message must
  // name the keyring but not repeat the key.
  auto failed = set_user_name_impl("n");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("gnome-keyring"), std::string::npos) << failed.error();
  EXPECT_EQ(failed.error().find("sk-legacy"), std::string::npos);
  EXPECT_NE(read_config().find("sk-legacy"), std::string::npos);
}

TEST(PreferencesPaths, ExpandTildeAndFallbackRoot) {
  ostrel::test::TempHome home;
  const fs::path h = home.path();
  EXPECT_EQ(expand_tilde_path("~"), h);
  EXPECT_EQ(expand_tilde_path("~/docs/a.txt"), h / "docs/a.txt");
  EXPECT_EQ(expand_tilde_path("~\\docs"), h / "docs");
  // The tilde stands for the home folder only when it is the whole path or is followed by a slash
  // or backslash at the very start.
  EXPECT_EQ(expand_tilde_path("~user/x"), fs::path("~user/x"));
  EXPECT_EQ(expand_tilde_path("a/~/b"), fs::path("a/~/b"));
  // This only works out a path and creates nothing, whereas get_config_dir below must return a
  // folder that exists.
  EXPECT_EQ(fallback_user_data_root(), h / "Documents" / "Ostrel");
  EXPECT_FALSE(fs::exists(h / "Documents"));
  auto dir = get_config_dir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, h / ".ostrel");
  EXPECT_TRUE(fs::is_directory(*dir));
}

TEST(PreferencesPaths, NormalizeUiLanguage) {
  EXPECT_EQ(normalize_ui_language_pref(" Ja\n"), "ja");
  EXPECT_EQ(normalize_ui_language_pref("zh"), "zh");
  // Trimming and lower case are the only repairs made. A region suffix is not cut off, so "zh-CN"
  // gives nothing although "zh" is accepted.
  for (auto bad : {"zh-CN", "en-US", "chinese", "", " "}) EXPECT_EQ(normalize_ui_language_pref(bad), std::nullopt);
  EXPECT_EQ(normalize_ui_language_pref(std::nullopt), std::nullopt);
}

TEST(CredentialStore, MemoryDoubleIsChosenBySetting) {
  ostrel::test::TempHome home;
  home.set_env("OSTREL_CREDENTIAL_STORE", "memory");
  CredentialStore& store = credential_store();
  EXPECT_EQ(&store, &memory_credential_store());
  memory_credential_store().clear();
  EXPECT_EQ(store.lookup("a").value(), std::nullopt);
  ASSERT_TRUE(store.store("a", "label", "s"));
  EXPECT_EQ(store.lookup("a").value(), "s");
  ASSERT_TRUE(store.remove("a"));
  // Removing a name that is already gone succeeds, so callers need not look it up first.
  ASSERT_TRUE(store.remove("a"));
  EXPECT_EQ(store.lookup("a").value(), std::nullopt);
  memory_credential_store().set_unavailable(true);
  // An unavailable store answers with an error, which keeps it apart from a working store that has
  // no such entry and returns nullopt.
  EXPECT_EQ(store.lookup("a").error().kind, CredentialError::Kind::unavailable);
  memory_credential_store().clear();
}

TEST(CredentialStore, SecretServiceWithoutABusIsUnavailable) {
  // This test owns its process under ctest; no other code here touched D-Bus.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ostrel-test-bus", 1);
  ::unsetenv("DISPLAY");
  // The store is made after the environment is changed, so a connection it opens looks for the bus
  // at a socket that does not exist.
  SecretServiceCredentialStore store;
  auto stored = store.store("ostrel-test", "label", "sk-never-shown");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind, CredentialError::Kind::unavailable) << stored.error().message;
  // The message may be shown or logged, so it must not contain the secret passed to store.
  EXPECT_EQ(stored.error().message.find("sk-never-shown"), std::string::npos);
  auto looked_up = store.lookup("ostrel-test");
  ASSERT_FALSE(looked_up);
  EXPECT_EQ(looked_up.error().kind, CredentialError::Kind::unavailable);
}

}  // namespace
