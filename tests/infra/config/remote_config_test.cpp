/*
 * Follows a pushed configuration document through its whole life: parsing, the stores for
 * overrides, models and limits, the log line that counts the changes, the profile file and the
 * next start. The stores hold cleaned values while the file keeps the values as pushed, so
 * cleaning is repeated on load. Pushes replace the previous document instead of merging with it.
 * Writing can finish after the push returns, so tests wait before reading the file or simulating a
 * new process. Two table tests cover how limits are read from JSON.
 */
#include "infra/config/remote_config.hpp"

#include <gtest/gtest.h>

#include "infra/files/atomic_file.hpp"
#include "infra/config/rate_limit.hpp"
#include "infra/config/settings.hpp"
#include "remote_config_test_support.hpp"

using namespace ostrel::infra;
using ostrel::test::read_file;

namespace {

class RemoteConfigSync : public ostrel::test::RemoteConfigTest {};

TEST_F(RemoteConfigSync, OverridesTakeEffectForTheNextReadAndLeaveWithTheNextPush) {
  // The process environment supplies a value underneath the override, which shows at the end that
  // removing the override uncovers it again.
  home.set_env("LLM_CHAT_MODEL", "env-model");
  EXPECT_EQ(env_var("LLM_CHAT_MODEL"), "env-model");

  // Numbers become text and strings are trimmed. Empty strings, booleans and null set nothing, and
  // LLM_PROVIDER is not among the names that can be overridden. That leaves three applied values.
  push(R"({"env_overrides":{"LLM_CHAT_MODEL":"remote-model","LLM_MAX_TOKENS":16000,)"
       R"("LLM_MEMORY_MAX_TOKENS":"  8000 ","LLM_MULTIMODAL_MAX_TOKENS":"","AGENT_MAX_STEPS":true,)"
       R"("LLM_EMBEDDING_MODEL":null,"LLM_PROVIDER":"other"}})");
  EXPECT_EQ(env_var("LLM_CHAT_MODEL"), "remote-model");
  EXPECT_EQ(env_var("LLM_MAX_TOKENS"), "16000");
  EXPECT_EQ(env_var("LLM_MEMORY_MAX_TOKENS"), "8000");
  EXPECT_EQ(env_var("LLM_MULTIMODAL_MAX_TOKENS"), std::nullopt);
  EXPECT_EQ(env_var("AGENT_MAX_STEPS"), std::nullopt);
  EXPECT_EQ(env_var("LLM_PROVIDER"), std::nullopt);

  // The same overrides again change nothing; then one changes and one goes.
  push(R"({"env_overrides":{"LLM_CHAT_MODEL":"remote-model","LLM_MAX_TOKENS":16000,"LLM_MEMORY_MAX_TOKENS":"8000"}})");
  // Each push is the complete set: LLM_MAX_TOKENS changes, and LLM_MEMORY_MAX_TOKENS goes because
  // it is no longer named.
  push(R"({"env_overrides":{"LLM_CHAT_MODEL":"remote-model","LLM_MAX_TOKENS":"32000"}})");
  EXPECT_EQ(env_var("LLM_MAX_TOKENS"), "32000");
  EXPECT_EQ(env_var("LLM_MEMORY_MAX_TOKENS"), std::nullopt);

  // A push without overrides removes every one of them.
  push(R"({})");
  EXPECT_EQ(env_var("LLM_CHAT_MODEL"), "env-model");

  // The override number counts changes, not active overrides: 3 added, then 0, then 1 changed + 1
  // removed = 2, then the last 2 removed. The second push gives 0 because values are compared
  // after cleaning, where "  8000 " and "8000" are equal.
  EXPECT_EQ(log_lines("[remote_config]"),
            (std::vector<std::string>{
                "[remote_config] sync_remote_config: rate_limit_configured=false, applied_env_overrides=3, "
                "remote_chat_models=0, remote_multimodal_model=0",
                "[remote_config] sync_remote_config: rate_limit_configured=false, applied_env_overrides=0, "
                "remote_chat_models=0, remote_multimodal_model=0",
                "[remote_config] sync_remote_config: rate_limit_configured=false, applied_env_overrides=2, "
                "remote_chat_models=0, remote_multimodal_model=0",
                "[remote_config] sync_remote_config: rate_limit_configured=false, applied_env_overrides=2, "
                "remote_chat_models=0, remote_multimodal_model=0",
            }));
}

TEST_F(RemoteConfigSync, ModelsAreSanitisedAndLookedUpByTrimmedId) {
  // Cleaning trims id and name first, so " m1 " and "m1" collide and the earlier entry wins.
  // Entries with a blank id or with 0 tokens are dropped, and unknown members are ignored. Two of
  // the five models remain.
  push(R"({"chat_models":[
      {"id":" m1 ","name":" Model One ","max_tokens":8000,"budget_tokens":4000},
      {"id":"m1","name":"Duplicate","max_tokens":1,"budget_tokens":1},
      {"id":"m0","name":"Zero","max_tokens":0,"budget_tokens":1},
      {"id":"  ","name":"Blank","max_tokens":1,"budget_tokens":1},
      {"id":"m2","name":"Model Two","max_tokens":16000,"budget_tokens":2000,"extra":true}],
    "multimodal_model":{"id":"vision","name":"Vision","max_tokens":4096,"budget_tokens":1024}})");

  EXPECT_EQ(json_dump(get_remote_config_chat_models_impl()),
            R"([{"id":"m1","name":"Model One","max_tokens":8000,"budget_tokens":4000},)"
            R"({"id":"m2","name":"Model Two","max_tokens":16000,"budget_tokens":2000}])");

  // The three bytes are the UTF-8 form of U+3000, the ideographic space, so trimming has to cover
  // more than ASCII blanks.
  auto found = remote_chat_model_selection_by_id("\xe3\x80\x80 m2 ");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->chat_model.name, "Model Two");
  ASSERT_TRUE(found->multimodal_model);
  EXPECT_EQ(found->multimodal_model->id, "vision");
  // Ids are case-sensitive, and an id that is blank after trimming finds nothing.
  EXPECT_FALSE(remote_chat_model_selection_by_id("M2"));
  EXPECT_FALSE(remote_chat_model_selection_by_id("   "));

  // Same models in another order: replaced, counted as the larger length.
  push(R"({"chat_models":[{"id":"m2","name":"Model Two","max_tokens":16000,"budget_tokens":2000},
    {"id":"m1","name":"Model One","max_tokens":8000,"budget_tokens":4000}],
    "multimodal_model":{"id":"vision","name":"Vision","max_tokens":4096,"budget_tokens":1024}})");
  EXPECT_EQ(remote_chat_models().front().id, "m2");
  // One model changed, one dropped, and the multimodal model gone.
  push(R"({"chat_models":[{"id":"m2","name":"Model Two b","max_tokens":16000,"budget_tokens":2000}]})");
  // The selection takes the multimodal model from the latest push, which has none, so the earlier
  // "vision" must not linger.
  auto selection = remote_chat_model_selection_by_id("m2");
  ASSERT_TRUE(selection);
  EXPECT_FALSE(selection->multimodal_model);

  auto lines = log_lines("[remote_config]");
  ASSERT_EQ(lines.size(), 3u);
  // The first push goes from no models to two and adds a multimodal model, giving 2 and 1. The
  // reordered list counts 2 with the multimodal model unchanged. The last push goes from two
  // models to one, counted as max(2, 1) = 2, and the removed multimodal model counts as 1.
  EXPECT_NE(lines[0].find("remote_chat_models=2, remote_multimodal_model=1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("remote_chat_models=2, remote_multimodal_model=0"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("remote_chat_models=2, remote_multimodal_model=1"), std::string::npos) << lines[2];
}

TEST_F(RemoteConfigSync, DocumentIsWrittenToTheProfileFileExactlyAsReceived) {
  // Contains values that the stores would trim or drop: a padded number, a name that cannot be
  // overridden and a model with 0 tokens. They all have to reach the file untouched. Only the
  // unknown top-level member is lost, object keys come out sorted, and the absent multimodal model
  // is written as null.
  push(R"({"rate_limit":{"zeta":1,"enabled":true,"daily_limit":"+10","alpha":[1,2]},
    "env_overrides":{"LLM_PROVIDER":"x","AGENT_MAX_STEPS":" 9 "},
    "chat_models":[{"id":" a ","name":"A","max_tokens":0,"budget_tokens":1}],"unknown":1})");
  wait_for_request_profile_writes();
  EXPECT_EQ(read_file(profile_file()),
            R"({"rate_limit":{"alpha":[1,2],"daily_limit":"+10","enabled":true,"zeta":1},)"
            R"("env_overrides":{"AGENT_MAX_STEPS":" 9 ","LLM_PROVIDER":"x"},)"
            R"("chat_models":[{"id":" a ","name":"A","max_tokens":0,"budget_tokens":1}],"multimodal_model":null})");

  // An empty push is written as well; otherwise the next start would bring the old document back.
  push(R"({})");
  wait_for_request_profile_writes();
  EXPECT_EQ(read_file(profile_file()),
            R"({"rate_limit":null,"env_overrides":{},"chat_models":[],"multimodal_model":null})");
}

TEST_F(RemoteConfigSync, NextStartBeginsFromTheLastPush) {
  push(R"({"rate_limit":{"enabled":"true","daily_limit":7},"env_overrides":{"LLM_CHAT_MODEL":"  pushed "},
    "chat_models":[{"id":"m1","name":"One","max_tokens":5,"budget_tokens":5},
                   {"id":"m1","name":"Again","max_tokens":5,"budget_tokens":5}]})");
  // Without this wait the reset could come before the document is on disk, and the simulated next
  // process would load nothing.
  wait_for_request_profile_writes();
  reset_remote_config_for_tests();  // a new process

  EXPECT_EQ(env_var("LLM_CHAT_MODEL"), "pushed");
  // The file holds both entries with the id m1, so a single model shows that the loaded document
  // is cleaned in the same way as a push.
  ASSERT_EQ(remote_chat_models().size(), 1u);
  EXPECT_EQ(remote_chat_models()[0].name, "One");
  // The text "true" enables the limits, 7 is taken from the document, and the missing hourly limit
  // falls back to 5.
  EXPECT_EQ(current_rate_limit_config(), (RateLimitConfig{true, 7, 5}));

  // A first push of the next run is compared with the previous run's document,
  // even when nothing read the stores before it.
  reset_remote_config_for_tests();
  push(R"({"env_overrides":{"LLM_CHAT_MODEL":"newer"}})");
  // One override changed from "pushed" to "newer", and the model list went from one entry to none,
  // counted as max(1, 0) = 1. Compared with an empty store, the model count would have been 0.
  EXPECT_EQ(log_lines("[remote_config]").back(),
            "[remote_config] sync_remote_config: rate_limit_configured=false, applied_env_overrides=1, "
            "remote_chat_models=1, remote_multimodal_model=0");
}

TEST_F(RemoteConfigSync, ProfileIsWrittenAtomicallyAndTheNewestPushStaysOnDisk) {
  push(R"({"env_overrides":{"LLM_CHAT_MODEL":"first"}})");
  wait_for_request_profile_writes();
  std::string first = read_file(profile_file());

  // While the new document is still in its temporary file, the old one is whole.
  std::string seen_during_write;
  // The hook runs while the temporary file exists but has not yet replaced the profile. Other
  // atomic writes can call it too, so the parent folder is checked.
  set_atomic_write_fault_hook_for_tests([&](const std::filesystem::path& temp) {
    if (temp.parent_path() == state_dir()) seen_during_write = read_file(profile_file());
  });
  push(R"({"env_overrides":{"LLM_CHAT_MODEL":"second"}})");
  // The write must be over before the captured text is compared and before the hook, which refers
  // to locals of this test, is removed.
  wait_for_request_profile_writes();
  set_atomic_write_fault_hook_for_tests({});
  EXPECT_EQ(seen_during_write, first);

  // Pushing 200 times without waiting lets writes pile up. Whatever order they run in, the file
  // must end with model-199, and no older document may replace it.
  for (int i = 0; i < 200; ++i) {
    push(R"({"env_overrides":{"LLM_CHAT_MODEL":"model-)" + std::to_string(i) + R"("}})");
  }
  wait_for_request_profile_writes();
  EXPECT_EQ(read_file(profile_file()),
            R"({"rate_limit":null,"env_overrides":{"LLM_CHAT_MODEL":"model-199"},"chat_models":[],)"
            R"("multimodal_model":null})");
}

TEST_F(RemoteConfigSync, ProfileFileThatCannotBeWrittenIsReportedAndChangesNothingElse) {
  std::filesystem::create_directories(profile_file());  // a folder in the file's place
  // Capturing covers both the failing load and the failing write, since either may report to
  // stderr.
  testing::internal::CaptureStderr();
  EXPECT_EQ(env_var("LLM_CHAT_MODEL"), std::nullopt) << "an unreadable file loads as the empty profile";
  push(R"({"env_overrides":{"LLM_CHAT_MODEL":"kept-in-memory"}})");
  wait_for_request_profile_writes();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[request_profile] Failed to persist request profile: "), std::string::npos) << err;
  // The push succeeded and its override is in force; the failed write costs only the copy for the
  // next start.
  EXPECT_EQ(env_var("LLM_CHAT_MODEL"), "kept-in-memory");
}

TEST(RateLimitConfigReading, NormalizeTable) {
  struct Case {
    const char* json;
    RateLimitConfig expected;
  };
  // Expected values are enabled, daily limit, hourly limit, with 40 and 5 as the fallbacks. Limits
  // are read only when enabled is true or the text "true" in any case with blanks around it. A
  // limit that is zero, negative, fractional or too large falls back alone: with "4294967296", one
  // above the 32-bit maximum, the hourly limit becomes 5 while the daily one keeps 4294967295.
  const Case cases[] = {
      {R"({})", {false, 40, 5}},
      {R"({"daily_limit":3})", {false, 40, 5}},
      {R"({"enabled":true})", {true, 40, 5}},
      {R"({"enabled":false,"daily_limit":3})", {false, 40, 5}},
      {R"({"enabled":" TRUE\u3000","daily_limit":"+10","hourly_limit":0})", {true, 10, 5}},
      {R"({"enabled":"yes","daily_limit":3})", {false, 40, 5}},
      {R"({"enabled":1})", {false, 40, 5}},
      {R"({"enabled":null})", {false, 40, 5}},
      {R"({"enabled":true,"daily_limit":4294967295,"hourly_limit":"4294967296"})", {true, 4294967295u, 5}},
      {R"({"enabled":true,"daily_limit":-1,"hourly_limit":2.5})", {true, 40, 5}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_rate_limit_config(Json::parse(c.json)), c.expected) << c.json;
  }
}

TEST(RateLimitConfigReading, ParsePositiveU32Table) {
  struct Case {
    const char* json;
    std::optional<std::uint32_t> expected;
  };
  // A JSON number must be written as an integer, so 2.0 and 1e2 are refused although their values
  // are whole. A string may have blanks around it and one leading plus; what remains must be
  // digits only, above 0 and within 32 bits, so " +12 " gives 12.
  const Case cases[] = {
      {"1", 1u},          {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {"0", std::nullopt},
      {"-3", std::nullopt}, {"2.0", std::nullopt},     {"1e2", std::nullopt},        {R"(" +12 ")", 12u},
      {R"("12")", 12u},   {R"("")", std::nullopt},     {R"("+")", std::nullopt},     {R"("-")", std::nullopt},
      {R"("-1")", std::nullopt}, {R"("1 2")", std::nullopt}, {R"("12a")", std::nullopt}, {R"("0")", std::nullopt},
      {R"("99999999999")", std::nullopt}, {"true", std::nullopt}, {"null", std::nullopt}, {"[1]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_positive_u32(Json::parse(c.json)), c.expected) << c.json;
}

TEST_F(RemoteConfigSync, RateLimitPushIsLogged) {
  push(R"({"rate_limit":{"enabled":true,"daily_limit":9,"hourly_limit":"2"}})");
  EXPECT_EQ(current_rate_limit_config(), (RateLimitConfig{true, 9, 2}));
  // An empty object still counts as a configured rate limit, though it leaves the limits disabled.
  // Null counts as missing and gets its own log text, so the two cases can be told apart in the
  // logs.
  push(R"({"rate_limit":{}})");
  push(R"({"rate_limit":null})");
  EXPECT_EQ(current_rate_limit_config(), RateLimitConfig{});
  EXPECT_EQ(log_lines("[rate_limit]"),
            (std::vector<std::string>{"[rate_limit] sync_config: enabled=true, daily_limit=9, hourly_limit=2",
                                      "[rate_limit] sync_config: enabled=false",
                                      "[rate_limit] sync_config: missing payload, disabled by default"}));
  auto lines = log_lines("[remote_config]");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find("rate_limit_configured=true"), std::string::npos);
  EXPECT_NE(lines[2].find("rate_limit_configured=false"), std::string::npos);
}

}  // namespace
