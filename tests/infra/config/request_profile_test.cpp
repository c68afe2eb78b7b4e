/*
 * Checks how the persisted request profile is read, both from its file and from parsed JSON.
 * Loading tells three bad states apart: a foreign shape and broken JSON are reported, deleted and
 * replaced by the empty profile, while a recognised shape with a bad model is an error and the
 * file stays. The table of malformed documents pins the error texts, which name the member and
 * then the field at fault.
 */
#include "infra/config/request_profile.hpp"

#include <gtest/gtest.h>

#include "remote_config_test_support.hpp"

using namespace ostrel::infra;

namespace {

class RequestProfileFile : public ostrel::test::RemoteConfigTest {};

TEST_F(RequestProfileFile, LoadFallsBackToTheEmptyProfile) {
  struct Case {
    const char* content;
    const char* stderr_text;  // nullptr: nothing written
    bool file_stays;
    bool load_fails;
  };
  // An array, a string and an object without a known member count as a foreign shape. The
  // unfinished JSON text is corrupted. The last entry has the right shape but a model without
  // max_tokens, so the load fails, nothing is printed and the file is kept.
  const Case cases[] = {
      {"{}", nullptr, true, false},
      {"[1,2]", "[request_profile] Legacy or invalid request profile shape detected, resetting\n", false, false},
      {R"({"models":[]})", "[request_profile] Legacy or invalid request profile shape detected, resetting\n", false,
       false},
      {R"("text")", "[request_profile] Legacy or invalid request profile shape detected, resetting\n", false, false},
      {R"({"env_overrides":{"LLM_CHAT_MODEL":)", "[request_profile] Corrupted persisted request profile, resetting: ",
       false, false},
      {R"({"chat_models":[{"id":"a","name":"A","budget_tokens":1}]})", nullptr, true, true},
  };
  for (const auto& c : cases) {
    write_state_file(profile_file(), c.content);
    testing::internal::CaptureStderr();
    auto loaded = load_request_profile();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(!loaded, c.load_fails) << c.content;
    // Only the last case gets here, so one fixed message is enough. Its prefix says which step
    // failed, then come the member and the missing field.
    if (!loaded) {
      EXPECT_EQ(loaded.error(), "Failed to decode request profile: chat_models: missing field `max_tokens`");
    } else {
      EXPECT_FALSE(loaded->rate_limit);
      EXPECT_TRUE(loaded->chat_models.empty());
    }
    if (c.stderr_text) {
      // Only the beginning is compared, because the text for corrupted JSON goes on with details
      // of the parse error.
      EXPECT_EQ(err.rfind(c.stderr_text, 0), 0u) << err;
    } else {
      EXPECT_EQ(err, "") << c.content;
    }
    EXPECT_EQ(std::filesystem::exists(profile_file()), c.file_stays) << c.content;

    // The reset makes the store load its profile again. In the last case the bad file is still
    // there, so this also shows that a failed load gives an empty initial profile instead of
    // stopping the start.
    reset_remote_config_for_tests();
    EXPECT_TRUE(initial_profile().env_overrides.empty()) << c.content;
  }
}

TEST_F(RequestProfileFile, MissingFileGivesTheEmptyProfile) {
  // The fixture begins with a fresh temporary home, so no profile exists yet; that is a normal
  // first start and not an error.
  auto loaded = load_request_profile();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(request_profile_to_json_text(*loaded),
            R"({"rate_limit":null,"env_overrides":{},"chat_models":[],"multimodal_model":null})");
}

TEST(RequestProfileReading, RejectsMalformedModelsAndMembers) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Token counts must be integers from 0 to 4294967295, so -1, 1.5 and 4294967296 are refused and
  // the value found is quoted. Unlike the cleaning of models in the stores, which drops single
  // entries, one malformed model here rejects the whole document.
  const Case cases[] = {
      {R"({"chat_models":[{"id":"a","name":"A","max_tokens":-1,"budget_tokens":1}]})",
       "chat_models: invalid value for `max_tokens`: expected an unsigned 32-bit integer, found -1"},
      {R"({"chat_models":[{"id":"a","name":"A","max_tokens":1.5,"budget_tokens":1}]})",
       "chat_models: invalid value for `max_tokens`: expected an unsigned 32-bit integer, found 1.5"},
      {R"({"chat_models":[{"id":"a","name":"A","max_tokens":1,"budget_tokens":4294967296}]})",
       "chat_models: invalid value for `budget_tokens`: expected an unsigned 32-bit integer, found 4294967296"},
      {R"({"chat_models":[{"name":"A","max_tokens":1,"budget_tokens":1}]})", "chat_models: missing field `id`"},
      {R"({"multimodal_model":{"id":1,"name":"A","max_tokens":1,"budget_tokens":1}})",
       "multimodal_model: invalid value for `id`: expected a string, found 1"},
      {R"({"env_overrides":[]})", "invalid type for `env_overrides`: expected an object"},
      {R"({"chat_models":{}})", "invalid type for `chat_models`: expected an array"},
      {R"({"rate_limit":true})", "invalid type for `rate_limit`: expected an object"},
  };
  for (const auto& c : cases) {
    auto profile = request_profile_from_json(Json::parse(c.json));
    ASSERT_FALSE(profile) << c.json;
    EXPECT_EQ(profile.error(), c.error);
  }
  // Null means the same as an absent member for these two, and the unknown member x is ignored
  // instead of being refused.
  auto nulls = request_profile_from_json(Json::parse(R"({"rate_limit":null,"multimodal_model":null,"x":1})"));
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->rate_limit);
  EXPECT_FALSE(nulls->multimodal_model);
}

}  // namespace
