// The interface's credential commands: each entry kept and removed in the
// credential store, only the five known keys, a size limit, only the main
// window answered, and no value written to the log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "command_harness.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

// A call as a given window makes it.
CommandResult call_as(CommandHarness& harness, const std::string& window, const std::string& command, IpcJson args) {
  // The callback holds a share of the promise, so it stays copyable, which a lambda owning a
  // std::promise would not be.
  auto answer = std::make_shared<std::promise<CommandResult>>();
  // The arguments go to text and back, so a command sees only what JSON text can carry.
  shell::dispatch(harness.table, harness.app, harness.tasks,
                  shell::Invocation{command, IpcJson::parse(args.dump()), false, window},
                  [answer](CommandResult result) { answer->set_value(std::move(result)); });
  // Waits with no time limit: a command that never calls back holds the test here.
  return answer->get_future().get();
}

// Every key is present with null, so comparing a whole answer with this also catches a missing or
// an extra key.
const IpcJson kNone = IpcJson{{"auth_access_token", nullptr}, {"auth_access_key", nullptr}, {"auth_refresh_token", nullptr},
                              {"auth_quillop_api_key", nullptr}, {"auth_token", nullptr}};

TEST(InterfaceCredentials, KeepsEachOfTheFiveKeysOnItsOwnAndRemovesItWithNull) {
  CommandHarness harness;
  // Asks the command again at each use, so every comparison sees the current state and not an
  // earlier answer.
  auto load = [&] { return call_as(harness, "main", "load_interface_credentials", IpcJson::object()); };
  ASSERT_TRUE(load()) << load().error();
  EXPECT_EQ(*load(), kNone);
  // The custom endpoint's key is not one of them, and clearing leaves it.
  ASSERT_TRUE(runtime::memory_credential_store().store("custom_llm_apikey", "endpoint", "sk-endpoint"));

  // Grows with each stored key. After the second pass it holds secret-auth_access_token and
  // secret-auth_access_key with three nulls, so a store that touched another entry fails on that
  // pass.
  IpcJson expected = kNone;
  for (const std::string key : {"auth_access_token", "auth_access_key", "auth_refresh_token", "auth_quillop_api_key", "auth_token"}) {
    auto stored = call_as(harness, "main", "store_interface_credential", {{"key", key}, {"value", "secret-" + key}});
    ASSERT_TRUE(stored) << key << ": " << stored.error();
    // Success answers null; the value is not echoed back.
    EXPECT_TRUE(stored->is_null());
    expected[key] = "secret-" + key;
    EXPECT_EQ(*load(), expected) << key;
  }
  // A null value removes this one entry; the comparison below also requires the other four to keep
  // theirs.
  ASSERT_TRUE(call_as(harness, "main", "store_interface_credential", {{"key", "auth_refresh_token"}, {"value", nullptr}}));
  expected["auth_refresh_token"] = nullptr;
  EXPECT_EQ(*load(), expected);

  // One entry is already gone here, so clearing has to succeed with a key absent as well.
  ASSERT_TRUE(call_as(harness, "main", "clear_interface_credentials", IpcJson::object()));
  EXPECT_EQ(*load(), kNone);
  // The outer layer says whether the lookup worked, the inner one whether there is an entry; both
  // are tested before the double dereference.
  auto endpoint = runtime::memory_credential_store().lookup("custom_llm_apikey");
  ASSERT_TRUE(endpoint && *endpoint);
  EXPECT_EQ(**endpoint, "sk-endpoint");
}

TEST(InterfaceCredentials, RefusesAnUnknownKeyAnOversizedValueAndOtherWindowsWithoutChangingAnything) {
  CommandHarness harness;
  // The refused stores to this key below would overwrite this value if they wrote before checking.
  ASSERT_TRUE(call_as(harness, "main", "store_interface_credential", {{"key", "auth_access_key"}, {"value", "kept"}}));

  struct Case {
    const char* name;
    std::string window;
    std::string command;
    IpcJson args;
    std::string error;
  };
  // 17 * 1024 is 17408 bytes, 1024 over the limit of 16384. The window rows use a known key and a
  // small value, so only the window can be the reason for refusal.
  const Case cases[] = {
      {"an unknown key", "main", "store_interface_credential", {{"key", "auth_user_info"}, {"value", "x"}},
       "Unknown credential key: auth_user_info"},
      {"a 17 KiB value", "main", "store_interface_credential",
       {{"key", "auth_access_key"}, {"value", std::string(17 * 1024, 'k')}},
       "The credential auth_access_key is larger than 16384 bytes."},
      {"a preview window storing", "preview-1", "store_interface_credential", {{"key", "auth_access_key"}, {"value", "x"}},
       "Credentials are only available in the main window."},
      {"a preview window reading", "preview-1", "load_interface_credentials", IpcJson::object(),
       "Credentials are only available in the main window."},
      {"a window without a label clearing", "", "clear_interface_credentials", IpcJson::object(),
       "Credentials are only available in the main window."},
  };
  for (const auto& c : cases) {
    auto answer = call_as(harness, c.window, c.command, c.args);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), c.error) << c.name;
  }
  // Read once after all the refusals, so it covers the refused clear too.
  auto kept = call_as(harness, "main", "load_interface_credentials", IpcJson::object());
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)["auth_access_key"], "kept");
}

TEST(InterfaceCredentials, NamesTheRemedyWhenNoKeyringAnswers) {
  CommandHarness harness;
  runtime::memory_credential_store().set_unavailable(true);
  auto stored = call_as(harness, "main", "store_interface_credential", {{"key", "auth_access_key"}, {"value", "secret-value"}});
  // Switched back before the first assertion: a failing ASSERT leaves the test at once and would
  // skip the reset.
  runtime::memory_credential_store().set_unavailable(false);
  ASSERT_FALSE(stored);
  EXPECT_NE(stored.error().find("Could not save the credential auth_access_key: no system keyring (Secret Service) is available"),
            std::string::npos)
      << stored.error();
  EXPECT_NE(stored.error().find("Start a keyring such as gnome-keyring"), std::string::npos);
  // The message may name the key but must not carry the value.
  EXPECT_EQ(stored.error().find("secret-value"), std::string::npos);
}

TEST(InterfaceCredentials, RoundTripsOverTheBridgeWithoutLoggingTheValue) {
  // The debug profile writes the most; still no value.
  HeadlessApp::Options options;
  options.extra_env = {{"OSTREL_LOG_PROFILE", "debug"}};
  HeadlessApp app(options);
  BridgeClient client(app.port());
  client.send_token(app.token());
  // A distinctive text, so a match in the output can only come from this value.
  const std::string secret = "rt-4f1c9a7e-never-in-the-log";
  BridgeAnswer stored = client.call("store_interface_credential", {{"key", "auth_refresh_token"}, {"value", secret}}, 30s);
  ASSERT_TRUE(stored.ok) << stored.error;
  BridgeAnswer loaded = client.call("load_interface_credentials", infra::OrderedJson::object(), 30s);
  ASSERT_TRUE(loaded.ok) << loaded.error;
  EXPECT_EQ(loaded.value["auth_refresh_token"], secret);
  EXPECT_TRUE(loaded.value["auth_access_token"].is_null());
  // Carries the same secret, so the searches below cover the refusal path as well.
  BridgeAnswer refused = client.call("store_interface_credential", {{"key", "nope"}, {"value", secret}}, 30s);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "Unknown credential key: nope");

  std::ifstream log(app.home() / "Documents" / "Ostrel" / "app.log");
  const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  // Guards the next check: a missing or empty log would give an empty text, in which the secret is
  // trivially not found.
  EXPECT_NE(text.find("store_interface_credential"), std::string::npos) << "the call is not traced in the log";
  EXPECT_EQ(text.find(secret), std::string::npos);
  EXPECT_EQ(app.stdout_text().find(secret), std::string::npos);
  EXPECT_EQ(app.stderr_text().find(secret), std::string::npos);
}

}  // namespace
}  // namespace ostrel::test
