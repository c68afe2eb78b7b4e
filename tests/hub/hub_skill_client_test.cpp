// The hub catalogue against its loopback double: URLs and identity headers,
// the reply table, the address rule, and the cache's freshness, keys and
// failed refetches.
#include "hub/hub_skill_cache.hpp"

#include <gtest/gtest.h>

#include "infra/config/service_regions.hpp"
#include "support/hub_double.hpp"
#include "support/temp_home.hpp"

namespace ostrel::hub {
namespace {

using nlohmann::ordered_json;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// The test name goes into the description, so item("id-1", "demo") carries "The demo skill", the
// text the first test looks for after the fetch.
ordered_json item(const std::string& id, const std::string& name) {
  return {{"id", id}, {"name", name}, {"description", "The " + name + " skill"}, {"source", "official"},
          {"status", "published"}};
}

// Requests go to a local double whose address SetUp puts in the US region setting. The cache reads
// the time through a lambda over `now`, so a test ages the cached list by adding seconds to `now`
// instead of waiting.
class HubCatalogueTest : public ::testing::Test {
 protected:
  // The setting names the US region, so the current environment must be us as well or the hub URLs
  // would not lead to the double. The loopback setting is needed because the double listens on a
  // loopback address, which the client otherwise refuses.
  void SetUp() override {
    home.set_env("OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN", hub.base_url());
    home.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1");
    infra::set_current_env(infra::AuthEnv::us);
  }
  // A new client is built for each call, so whatever carries over from one fetch to the next lives
  // in the cache and not in the client. It also means that a setting changed in a test is in place
  // before the next client is made.
  HubHttpClient client() const { return *new_hub_http_client(); }

  test::TempHome home;
  test::HubDouble hub;
  Clock::time_point now = Clock::now();
  // The lambda captures the fixture and not a copy of `now`, so later changes to `now` are seen at
  // the next lookup.
  HubSkillCache cache{[this] { return now; }};
};

TEST_F(HubCatalogueTest, UrlsAndTheOneListRequest) {
  hub.set_items(ordered_json::array({item("id-1", "demo")}));
  auto items = cache.get_cached_or_fetch(client());
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].description, "The demo skill");
  auto requests = hub.list_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query, "tags=desktop&source=official");
  EXPECT_EQ(requests[0].header("x-user-id"), "xxxx");
  EXPECT_EQ(requests[0].header("x-tenant-id"), "xxxxx");
  EXPECT_EQ(requests[0].header("x-quillop-from"), "w-desktop");
  // Sent in this order and nothing else (the double's record sorts by name).
  EXPECT_EQ(client().get("https://hub.example/x").headers,
            (std::vector<std::pair<std::string, std::string>>{
                {"x-user-id", "xxxx"}, {"x-tenant-id", "xxxxx"}, {"x-quillop-from", "w-desktop"}}));
  // The request carries identity headers but no credentials: neither an authorization header nor a
  // cookie may go along.
  EXPECT_FALSE(requests[0].header("authorization"));
  EXPECT_FALSE(requests[0].header("cookie"));

  // A base with a path of its own: the hub's paths replace it.
  home.set_env("OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN", hub.base_url() + "/api/v2?x=1");
  // The base has both a path and a query here, /api/v2 and x=1, and neither may survive. The
  // setting was changed after the fetch above, so this also shows that the URL is worked out from
  // the current setting on each call.
  EXPECT_EQ(*hub_list_url(), hub.base_url() + "/hub/skill/list?tags=desktop&source=official");
  EXPECT_EQ(*hub_export_url("a b"), hub.base_url() + "/hub/skill/by-id/a%20b/export");
  // The slash inside the id is escaped to %2f, which keeps the id one path segment. Left as it is,
  // x/y would split into two segments and name another path.
  EXPECT_EQ(*hub_export_url("x/y"), hub.base_url() + "/hub/skill/by-id/x%2fy/export");
  home.set_env("OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN", "HTTP://Example.COM");
  // Scheme and host are lower-cased and the bare host gets a slash, so two spellings of one
  // address share a cache key.
  EXPECT_EQ(*hub_base_url_cache_key(), "http://example.com/");
  // As shipped, no address: every entry point answers the same text.
  home.set_env("OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN", "");
  const std::string invalid = "HUB_BASE_URL_INVALID: relative URL without a base";
  EXPECT_EQ(hub_list_url().error(), invalid);
  EXPECT_EQ(hub_export_url("x").error(), invalid);
  EXPECT_EQ(cache.get_cached_or_fetch(client()).error(), invalid);
  // The lookup without a fetch gives the error too, and does not answer that nothing is cached.
  EXPECT_EQ(cache.get_cached_without_fetch().error(), invalid);
}

TEST_F(HubCatalogueTest, ReplyTable) {
  // A well-formed list, so in the "status false" case the status flag is the one thing that can
  // cause the failure.
  const std::string items_text = R"([{"id":"a","name":"alpha"}])";
  struct Case {
    const char* label;
    std::string body;
    int status;
    std::string expected;  // "" for success; a prefix for texts with a detail
  };
  // The total must be present and not negative, but it is not compared with the list: total 9 with
  // one item passes. Null is accepted for the description and refused for the source. The padded
  // body has 64 << 20 = 67108864 bytes of x plus the JSON around them, so it passes the bound, and
  // the size is reported before the missing data can be.
  const std::vector<Case> cases{
      {"empty items", R"({"status":true,"data":{"total":0,"items":[]}})", 200, ""},
      {"status false", R"({"status":false,"data":{"total":1,"items":)" + items_text + "}}", 200,
       "HUB_LIST_API_STATUS_FALSE"},
      {"no total", R"({"status":true,"data":{"items":[]}})", 200, "HUB_LIST_PARSE_FAILED: missing field `total`"},
      {"item without name", R"({"status":true,"data":{"total":1,"items":[{"id":"a"}]}})", 200,
       "HUB_LIST_PARSE_FAILED: missing field `name`"},
      {"null source", R"({"status":true,"data":{"total":1,"items":[{"id":"a","name":"alpha","source":null}]}})", 200,
       "HUB_LIST_PARSE_FAILED: invalid type: null"},
      {"duplicate key", R"({"status":true,"data":{"total":1,"items":[{"id":"a","id":"b","name":"alpha"}]}})", 200,
       "HUB_LIST_PARSE_FAILED: duplicate field `id`"},
      {"negative total", R"({"status":true,"data":{"total":-1,"items":[]}})", 200, "HUB_LIST_PARSE_FAILED: "},
      {"null description and extra keys",
       R"({"status":true,"extra":1,"data":{"total":9,"items":[{"id":"a","name":"alpha","description":null,"x":[1]}]}})",
       200, ""},
      {"not JSON", "<html>", 200, "HUB_LIST_PARSE_FAILED: "},
      {"past the bound of a gathered body", R"({"status":true,"pad":")" + std::string(64u << 20, 'x') + R"("})", 200,
       "HUB_LIST_PARSE_FAILED: the answer body grew past 67108864 bytes"},
      {"404", "gone", 404, "HUB_LIST_HTTP_ERROR: 404 Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // `now` stands still in this loop, so a list cached by an earlier successful case would still
    // be fresh and the new reply would not be requested. A failing case also needs an empty cache
    // to show that it stored nothing.
    cache.invalidate_cache();
    hub.set_list_reply(c.body, c.status);
    auto items = cache.get_cached_or_fetch(client());
    // Two layers come back: the outer one fails when there is no usable address, the inner one is
    // empty when nothing is cached. After a failed fetch the outer one must still hold.
    auto cached = cache.get_cached_without_fetch();
    ASSERT_TRUE(cached);
    if (c.expected.empty()) {
      ASSERT_TRUE(items) << items.error();
      ASSERT_TRUE(*cached);
      // For the "empty items" case both sizes are 0: an empty list is a cached value, unlike
      // having nothing cached.
      EXPECT_EQ((*cached)->size(), items->size());
    } else {
      ASSERT_FALSE(items);
      EXPECT_TRUE(items.error().starts_with(c.expected)) << items.error();
      EXPECT_FALSE(*cached);  // nothing cached
    }
  }
  cache.invalidate_cache();
  hub.set_list_reply(R"({"status":true,"data":{"total":1,"items":[{"id":"a","name":"alpha","description":null}]}})");
  // A null description becomes an absent one and not an empty string; the row code treats an
  // absent description as giving no sign of an update.
  EXPECT_FALSE((*cache.get_cached_or_fetch(client()))[0].description);
}

TEST_F(HubCatalogueTest, AStalledBodyEndsWithinTheScaledTimeOut) {
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.01");
  hub.stall_list();
  auto items = cache.get_cached_or_fetch(client());
  // Released before the first ASSERT, which leaves the test at once when it fails and would
  // otherwise leave the double holding its stalled answer.
  hub.server().release_stalls();
  ASSERT_FALSE(items);
  // The time-out may show up while the body is gathered or as a failure of the fetch itself, so
  // either prefix is accepted.
  EXPECT_TRUE(items.error().starts_with("HUB_LIST_PARSE_FAILED: ") || items.error().starts_with("HUB_LIST_FETCH_FAILED: "))
      << items.error();
}

TEST_F(HubCatalogueTest, LoopbackIsRefusedWithoutTheTestSetting) {
  home.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "");
  auto items = cache.get_cached_or_fetch(client());
  ASSERT_FALSE(items);
  EXPECT_TRUE(items.error().starts_with("HUB_LIST_FETCH_FAILED: ")) << items.error();
  // No request reached the double, so the address is refused before anything is sent.
  EXPECT_EQ(hub.list_requests().size(), 0u);
}

TEST_F(HubCatalogueTest, FreshnessFailedRefetchAndRegionKeys) {
  hub.set_items(ordered_json::array({item("id-1", "demo")}));
  ASSERT_TRUE(cache.get_cached_or_fetch(client()));
  // The list is fresh while its age is below 1800 s. At 1799 s it is served again; the one second
  // added below makes the age exactly 1800 s, which already counts as expired.
  now += seconds(1799);
  ASSERT_TRUE(cache.get_cached_or_fetch(client()));
  EXPECT_EQ(hub.list_requests().size(), 1u);  // served from the cache
  now += seconds(1);
  ASSERT_TRUE(cache.get_cached_or_fetch(client()));
  EXPECT_EQ(hub.list_requests().size(), 2u);  // 1800 s: fetched again

  // A failed refetch: the stale copy stays, served only without a fetch.
  now += seconds(1800);
  hub.set_list_reply("{}", 500);
  EXPECT_EQ(cache.get_cached_or_fetch(client()).error(), "HUB_LIST_HTTP_ERROR: 500 Internal Server Error");
  auto stale = cache.get_cached_without_fetch();
  ASSERT_TRUE(stale && *stale);
  EXPECT_EQ((**stale)[0].name, "demo");
  // Asking again still fails, so the failed refetch did not renew the age of the stale copy.
  EXPECT_FALSE(cache.get_cached_or_fetch(client()));

  // Another region: another key, so nothing cached is served.
  test::HubDouble other;
  other.set_items(ordered_json::array({item("id-2", "other")}));
  home.set_env("OSTREL_REGION_CN_OSTREL_SERVICE_DOMAIN", other.base_url());
  infra::set_current_env(infra::AuthEnv::cn);
  EXPECT_FALSE(*cache.get_cached_without_fetch());
  auto items = cache.get_cached_or_fetch(client());
  // Set back before the assertions, since a failing ASSERT would leave the test with cn still
  // selected.
  infra::set_current_env(infra::AuthEnv::us);
  ASSERT_TRUE(items) << items.error();
  EXPECT_EQ((*items)[0].name, "other");
  EXPECT_EQ(other.list_requests().size(), 1u);
  cache.invalidate_cache();
  // The lookup is under the us key again, where the stale copy was held. Invalidation must drop
  // that as well, not just expire it.
  EXPECT_FALSE(*cache.get_cached_without_fetch());
}

}  // namespace
}  // namespace ostrel::hub
