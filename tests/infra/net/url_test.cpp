#include "infra/net/url.hpp"

#include <gtest/gtest.h>

namespace {

using ostrel::infra::parse_url;

TEST(Url, PartsAsTheParserReadsThem) {
  auto url = parse_url("HTTP://User:Secret@LocalHost:8080/a%20b/c?q=1#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "http");
  EXPECT_EQ(url->host, "LocalHost");
  EXPECT_EQ(url->port, 8080);
  EXPECT_EQ(url->path, "/a b/c");
  EXPECT_TRUE(url->has_credentials && url->has_query && url->has_fragment);

  auto origin = parse_url("http://127.0.0.1:5000");
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->path, "/");
  EXPECT_FALSE(origin->has_credentials || origin->has_query || origin->has_fragment);
  EXPECT_EQ(parse_url("http://localhost")->port, std::nullopt) << "only a port the URL names";

  for (const char* refused : {"", "null", "localhost:5000/x", "http://[::1", "file://server/a", "file:///a/%00b",
                              "http://127.0.0.1:99999"}) {
    EXPECT_FALSE(parse_url(refused)) << refused;
  }
}

TEST(Url, FileUrlsNameLocalPathsOnly) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///a/b%20c.txt", "/a/b c.txt"},
      {"FILE://LocalHost/a/b", "/a/b"},
      {"file:/a/b?query#frag", "/a/b"},
      {"file:///odd/bad%FF.txt", "/odd/bad\xff.txt"},
      {"file:a/b", std::nullopt},
      {"file://server/a/b", std::nullopt},
      {"file://", std::nullopt},
      {"file:///a/%00b", std::nullopt},
      {"http://localhost/a", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = ostrel::infra::file_url_path(c.url);
    if (c.path) EXPECT_EQ(got, std::filesystem::path(*c.path)) << c.url;
    else EXPECT_FALSE(got) << c.url;
  }
}

}  // namespace

TEST(Url, CanonicalFormIsTheStandardSerialisation) {
  struct Case {
    const char* url;
    std::optional<std::string> canonical;
  };
  const Case cases[] = {
      {"HTTPS://Example.COM:443/a/b/?q=1#f", "https://example.com/a/b/?q=1#f"},
      {"https://example.com", "https://example.com/"},
      {"http://x:80/a/./b/../c//", "http://x/a/c//"},
      {"http://x:8080/a", "http://x:8080/a"},
      {"https://example.com:80/", "https://example.com:80/"},
      {"not a url", std::nullopt},
      {"/relative/path", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ostrel::infra::canonical_url(c.url), c.canonical) << c.url;
  EXPECT_EQ(ostrel::infra::url_with_path("https://a.example/x/?q#f", "/x"), "https://a.example/x?q#f");
}

TEST(Url, SchemeOfAnAbsoluteUrl) {
  struct Case {
    const char* text;
    std::optional<std::string> scheme;
  };
  const Case cases[] = {{"data:image/png;base64,AA", "data"}, {"HTTP://x", "http"}, {"a+b.c-d:x", "a+b.c-d"},
                        {"img/a.png", std::nullopt},         {"/a:b", std::nullopt}, {"1a:b", std::nullopt},
                        {"@session/x", std::nullopt},        {"", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ostrel::infra::url_scheme(c.text), c.scheme) << c.text;
}

namespace {

using ostrel::infra::url_query_credentials;
using ostrel::infra::url_without_credentials;

// What a message may show of a URL: no user part, no credential in its query.
TEST(Url, WithoutCredentialsHidesTheUserPartAndCredentialQueryValues) {
  struct Case { std::string url; std::string shown; };
  const Case cases[] = {
      {"http://u:pw@h.test/mcp", "http://h.test/mcp"},
      {"http://h.test/mcp?api_key=K1&x=1", "http://h.test/mcp?api_key=[redacted]&x=1"},
      {"https://h.test/mcp?access_token=a%2Fb&Signature=s&sig=z&key=k#frag",
       "https://h.test/mcp?access_token=[redacted]&Signature=[redacted]&sig=[redacted]&key=[redacted]#frag"},
      {"http://h.test/?X-Amz-Credential=c&page=2&api%5Fkey=k&flag&token=",
       "http://h.test/?X-Amz-Credential=[redacted]&page=2&api%5fkey=[redacted]&flag&token="},
      {"http://h.test/search?q=keys&monkey_business=1", "http://h.test/search?q=keys&monkey_business=1"},
      {"not a url", "not a url"},
      {"not a url @ all", "<unparsable URL>"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_without_credentials(c.url), c.shown) << c.url;
}

TEST(Url, QueryCredentialsAreGivenAsWrittenAndDecoded) {
  EXPECT_EQ(url_query_credentials("http://h.test/mcp?api_key=a%2Fb+c&x=plain&token=t1"),
            (std::vector<std::string>{"a%2Fb+c", "a/b c", "t1", "t1"}));
  EXPECT_TRUE(url_query_credentials("http://h.test/mcp?x=1").empty());
  EXPECT_TRUE(url_query_credentials("not a url?api_key=K").empty());
}

}  // namespace
