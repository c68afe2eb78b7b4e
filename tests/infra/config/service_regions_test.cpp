/*
 * Checks how each region's endpoints are put together from a JSON region file and environment
 * variables, and how the default and current regions are chosen. The fixture points the resource
 * folder at a temporary one, so a test writes regions.json, sets overrides and then asks
 * env_config for the result. Environment variables and the current region outlive a single call,
 * so tests set what they depend on before asking. One test leaves the fixture's folder aside and
 * reads the region file in the source tree.
 */
#include "infra/config/service_regions.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "infra/config/environment.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"

using namespace ostrel::infra;

namespace {

class ServiceRegionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A resource folder of this test's own, with no region file unless one is written.
    home.set_env("OSTREL_RESOURCE_DIR", (home.path() / "resources").string());
    std::filesystem::create_directories(home.path() / "resources");
  }

  // Replaces the whole file at each call, so one call has to carry all the regions a test needs.
  // The text goes out as given, which lets a test write broken JSON too.
  void write_region_file(const std::string& text) {
    std::ofstream(home.path() / "resources" / "regions.json", std::ios::binary) << text;
  }

  ostrel::test::TempHome home;
};

// With no region file, the derived URLs have to stay empty as well. A path such as /desktop/llm/v1
// without a domain in front would look configured to a caller that only tests for empty text.
TEST_F(ServiceRegionsTest, UnconfiguredRegionsAnswerEmptyAddresses) {
  for (AuthEnv env : {AuthEnv::stage, AuthEnv::cn, AuthEnv::us, AuthEnv::eu}) {
    EnvConfig config = env_config(env);
    EXPECT_EQ(config.ostrel_service_domain, "");
    EXPECT_EQ(config.llm_base_url, "");
    EXPECT_EQ(config.remote_config_url, "");
    EXPECT_EQ(config.update_manifest_url, "");
    EXPECT_EQ(config.auth_client_secret, "");
  }
}

TEST_F(ServiceRegionsTest, FileValuesWithEnvironmentOverridesAndDerivedFields) {
  write_region_file(R"({
    "us": {"ostrel_service_domain": "https://svc.us.example/", "tessmar_domain": "https://gw.us.example",
           "download_domain": "https://dl.a.example", "auth_client_id": "0123456789abcdef",
           "auth_client_secret": "s3", "image_host": "img.example", "fallback_api_key": "ignored"},
    "eu": {"download_domain": "https://dl.a.example"},
    "cn": {"download_domain": "https://dl.b.example", "tessmar_domain": 5},
    "stage": {"connect_domain": "https://connect.stage.example", "auth_server_domain": "https://other.example",
              "download_domain": "https://dl.b.example"}
  })");
  // Competes with the file's svc.us.example value for the same field; the variable name is made of
  // the region and the field in capitals.
  home.set_env("OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN", "http://127.0.0.1:4711");

  EnvConfig us = env_config(AuthEnv::us);
  EXPECT_EQ(us.ostrel_service_domain, "http://127.0.0.1:4711");
  EXPECT_EQ(us.llm_base_url, "https://gw.us.example/desktop/llm/v1");
  EXPECT_EQ(us.tessmar_domain, "https://gw.us.example");
  // This file name depends on the region: us gets the quillop file, while cn and stage below get
  // korvanta, although us and eu share one download domain.
  EXPECT_EQ(us.remote_config_url, "https://dl.a.example/config_file/remote_config_quillop.json");
  EXPECT_EQ(us.update_manifest_url, "https://dl.a.example/{{target}}-{{arch}}_en/stable/latest.json");
  EXPECT_EQ(us.auth_client_id, "0123456789abcdef");
  EXPECT_EQ(us.auth_client_secret, "s3");
  EXPECT_EQ(us.image_host, "img.example");
  EXPECT_EQ(us.fallback_api_key, "") << "the fallback credential is never configured";

  EnvConfig eu = env_config(AuthEnv::eu);
  // Same download domain as us, yet another manifest: the suffix after the architecture is _en for
  // us, _eu for eu and absent for cn. The {{target}} and {{arch}} placeholders stay in the URL
  // unfilled.
  EXPECT_EQ(eu.update_manifest_url, "https://dl.a.example/{{target}}-{{arch}}_eu/stable/latest.json");
  EXPECT_EQ(eu.ostrel_service_domain, "") << "overrides are per region";

  EnvConfig cn = env_config(AuthEnv::cn);
  EXPECT_EQ(cn.remote_config_url, "https://dl.b.example/config_file/remote_config_korvanta.json");
  EXPECT_EQ(cn.update_manifest_url, "https://dl.b.example/{{target}}-{{arch}}/stable/latest.json");
  EXPECT_EQ(cn.tessmar_domain, "") << "a value that is not text counts as unconfigured";

  EnvConfig stage = env_config(AuthEnv::stage);
  // The file's own auth_server_domain, other.example, loses to connect_domain, from which this
  // field is derived.
  EXPECT_EQ(stage.auth_server_domain, "https://connect.stage.example");
  EXPECT_EQ(stage.remote_config_url, "https://dl.b.example/config_file/remote_config_korvanta.json");

  home.set_env("OSTREL_REGION_STAGE_CONNECT_DOMAIN", "http://127.0.0.1:9/");
  EXPECT_EQ(env_config(AuthEnv::stage).auth_server_domain, "http://127.0.0.1:9");
}

// A parse failure empties the file's values but does not switch off overrides, which still apply
// on top of nothing.
TEST_F(ServiceRegionsTest, UnreadableRegionFileLeavesEverythingUnconfigured) {
  write_region_file("{not json");
  EXPECT_EQ(env_config(AuthEnv::us).ostrel_service_domain, "");
  home.set_env("OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN", "http://127.0.0.1:1");
  EXPECT_EQ(env_config(AuthEnv::us).ostrel_service_domain, "http://127.0.0.1:1");
}

TEST_F(ServiceRegionsTest, ShippedRegionFileHasEveryRegionAndNoHostNames) {
  std::ifstream in(::ostrel::test::source_dir().string() + "/resources/regions.json");
  ASSERT_TRUE(in);
  Json file = Json::parse(in);
  for (const char* region : {"us", "cn", "eu", "stage"}) {
    ASSERT_TRUE(file.contains(region)) << region;
    // The keys are not listed here, so a field added to the file later is covered as well; the
    // message names the region and key that hold a value.
    for (const auto& [key, value] : file[region].items()) EXPECT_EQ(value, "") << region << "." << key;
  }
}

TEST_F(ServiceRegionsTest, DefaultRegionFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    AuthEnv expected;
  };
  // Surrounding space and letter case are ignored, but the rest must match a whole name: "europe"
  // does not count as eu and falls back to us. The ideographic space is a literal of its own
  // because "\x80cn" would take the c as another hex digit. The byte \xff is never valid UTF-8.
  const Case cases[] = {
      {std::nullopt, AuthEnv::us}, {"", AuthEnv::us},         {"  ", AuthEnv::us},
      {" EU ", AuthEnv::eu},       {"Eu", AuthEnv::eu},       {"STAGE", AuthEnv::stage},
      {"cn", AuthEnv::cn},         {"prod", AuthEnv::us},     {"europe", AuthEnv::us},
      {"\xe3\x80\x80" "cn", AuthEnv::cn}, {"c\xffn", AuthEnv::us},
  };
  home.set_env("OSTREL_DESKTOP_REGION", "");  // restored after the test
  for (const auto& c : cases) {
    // An unset variable and an empty one are different states, so the nullopt case has to remove
    // the variable instead of writing "".
    if (c.value) home.set_env("OSTREL_DESKTOP_REGION", *c.value);
    else unset_environment_value("OSTREL_DESKTOP_REGION");
    EXPECT_EQ(default_auth_env(), c.expected) << (c.value ? *c.value : "<unset>");
  }
}

TEST_F(ServiceRegionsTest, GetEnvConfigAnswersTheNamedRegionWithTwelveKeys) {
  write_region_file(R"({"stage": {"account_service_domain": "https://acc.stage.example",
    "tessmar_domain": "https://gw.stage.example", "auth_client_id": "00112233aabbccdd",
    "auth_client_secret": "topsecret", "image_host": "img.example", "download_domain": "https://dl.example"}})");
  // Differs from the region asked for below, so the last check can tell that a query for stage
  // leaves the current region at us.
  set_current_env(AuthEnv::us);
  auto dto = get_env_config_impl("stage");
  ASSERT_TRUE(dto) << dto.error();
  // Compared as text, which fixes the key order along with the values. The client secret and image
  // host are configured above but have no key in the answer.
  EXPECT_EQ(json_dump(dto->to_json()),
            R"({"env":"stage","account_service_domain":"https://acc.stage.example","ostrel_domain":"",)"
            R"("ostrel_service_domain":"","open_domain":"","open_service_domain":"","connect_domain":"",)"
            R"("llm_base_url":"https://gw.stage.example/desktop/llm/v1","tessmar_domain":"https://gw.stage.example",)"
            R"("remote_config_url":"https://dl.example/config_file/remote_config_korvanta.json",)"
            R"("auth_server_domain":"","auth_client_id":"00112233aabbccdd"})");
  EXPECT_EQ(get_current_auth_env_impl(), "us");
}

TEST_F(ServiceRegionsTest, GetEnvConfigRefusesAnythingButTheExactNames) {
  // Stricter than the default region's reading of its variable: " EU " is accepted there, while
  // here case and spaces count and there is no fallback to us.
  for (std::string name : {"EU", " eu", "eu ", "", "prod"}) {
    auto dto = get_env_config_impl(name);
    ASSERT_FALSE(dto) << name;
    EXPECT_EQ(dto.error(), "Invalid auth env: " + name);
  }
}

TEST_F(ServiceRegionsTest, CurrentRegionFollowsSetCurrentEnv) {
  // Set through the home first so that the old value is restored later, then removed to get the
  // unset state.
  home.set_env("OSTREL_DESKTOP_REGION", "");
  unset_environment_value("OSTREL_DESKTOP_REGION");
  set_current_env(default_auth_env());
  EXPECT_EQ(get_current_auth_env_impl(), "us");
  set_current_env(AuthEnv::cn);
  EXPECT_EQ(get_current_env(), AuthEnv::cn);
  EXPECT_EQ(get_current_auth_env_impl(), "cn");
  // The fixture does not restore the current region, so the test puts it back to us itself.
  set_current_env(AuthEnv::us);
}

}  // namespace
