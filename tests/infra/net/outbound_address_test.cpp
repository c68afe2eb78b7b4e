// The outbound address rule: the ranges it refuses, the one test setting that
// opens 127.0.0.1 and ::1 alone, the proxy choice, and the rule applied to
// real transfers (first request, redirect hops, proxied transfers).
#include "infra/net/outbound_address.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <map>

#include "infra/net/http_client.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace ostrel::infra;
using ostrel::test::LoopbackServer;
using ostrel::test::TempHome;

bool allowed(const std::string& text) {
  sockaddr_storage storage{};
  if (text.find(':') == std::string::npos) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    EXPECT_EQ(inet_pton(AF_INET, text.c_str(), &v4->sin_addr), 1) << text;
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr), 1) << text;
  }
  return is_allowed_outbound_address(reinterpret_cast<const sockaddr*>(&storage));
}

TEST(OutboundAddress, OnlyPublicRangesPass) {
  TempHome home;
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"93.184.216.34", true},    {"8.8.8.8", true},        {"2606:4700::1111", true}, {"127.0.0.1", false},
      {"127.8.9.10", false},      {"10.1.2.3", false},      {"172.16.0.1", false},     {"172.31.255.255", false},
      {"172.32.0.1", true},       {"192.168.1.1", false},   {"169.254.169.254", false}, {"100.64.0.1", false},
      {"0.0.0.0", false},         {"224.0.0.1", false},     {"255.255.255.255", false}, {"::1", false},
      {"::", false},              {"fe80::1", false},       {"fd00::1", false},        {"fc00::1", false},
      {"ff02::1", false},         {"::ffff:10.0.0.1", false}, {"::ffff:127.0.0.1", false},
      {"::ffff:169.254.169.254", false}, {"::ffff:8.8.8.8", true}, {"2001:db8::1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(allowed(c.address), c.allowed) << c.address;

  // Set only after the loop above, whose loopback rows expect a refusal. It takes effect within
  // the running process, so the rule must not keep a value it read earlier.
  home.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1");
  EXPECT_TRUE(allowed("127.0.0.1"));
  EXPECT_TRUE(allowed("::1"));
  EXPECT_TRUE(allowed("::ffff:127.0.0.1")) << "a mapped address counts as its IPv4 address";
  for (const char* still_refused : {"127.0.0.2", "127.1.0.1", "10.1.2.3", "169.254.169.254", "fe80::1", "::"})
    EXPECT_FALSE(allowed(still_refused)) << still_refused << ": the test setting opens 127.0.0.1 and ::1 only";
}

// proxy_for_url is given a plain function pointer, which cannot carry captured state, so the
// variables of the current row live in a global.
std::map<std::string, std::string> g_env;
// Tells an unset variable (nullopt) from one set to the empty string; the last row of the table
// below depends on an empty value reaching the code under test.
std::optional<std::string> fake_env(std::string_view name) {
  auto at = g_env.find(std::string(name));
  if (at == g_env.end()) return std::nullopt;
  return at->second;
}

TEST(OutboundAddress, TheProxyIsChosenFromTheEnvironmentAsLibcurlReadsIt) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* url;
    std::optional<std::string> proxy;
  };
  // The rows fix the order of precedence: the lower-case name for the scheme wins over the
  // upper-case one, and all_proxy is the fallback. A no_proxy entry matches whole labels at the
  // end of the host, so "example" and ".a.example" cover a.example, while "ample" does not. An
  // empty proxy value means no proxy.
  const Case cases[] = {
      {{}, "http://a.example/", std::nullopt},
      {{{"http_proxy", "http://p:1"}}, "http://a.example/", "http://p:1"},
      {{{"HTTP_PROXY", "http://p:1"}}, "http://a.example/", std::nullopt},  // upper case is not read for http
      {{{"http_proxy", "http://p:1"}}, "https://a.example/", std::nullopt},
      {{{"HTTPS_PROXY", "http://p:2"}}, "https://a.example/", "http://p:2"},
      {{{"https_proxy", "http://p:3"}, {"HTTPS_PROXY", "http://p:2"}}, "https://a.example/", "http://p:3"},
      {{{"all_proxy", "socks5://p:4"}}, "https://a.example/", "socks5://p:4"},
      {{{"http_proxy", "http://p:1"}, {"no_proxy", "*"}}, "http://a.example/", std::nullopt},
      {{{"http_proxy", "http://p:1"}, {"no_proxy", "other.org, example"}}, "http://a.example/", std::nullopt},
      {{{"http_proxy", "http://p:1"}, {"NO_PROXY", ".a.example"}}, "http://a.example/", std::nullopt},
      {{{"http_proxy", "http://p:1"}, {"no_proxy", "ample"}}, "http://a.example/", "http://p:1"},
      {{{"http_proxy", ""}}, "http://a.example/", std::nullopt},
  };
  for (const auto& c : cases) {
    g_env = c.env;
    EXPECT_EQ(proxy_for_url(c.url, &fake_env), c.proxy) << c.url << " with " << c.env.size() << " variables";
  }
}

// Requests from here have the address rule on and follow redirects, so each hop can be tested. The
// method is left at its default, which a check further down expects to be GET.
HttpRequest get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  request.follow_redirects = true;
  request.public_addresses_only = true;
  request.total_timeout = std::chrono::seconds(30);
  return request;
}

TEST(OutboundAddress, RefusedAddressesAreNeverConnectedTo) {
  TempHome home;
  // A proxy from the developer's environment would take over these transfers, and proxied
  // transfers skip the check, so the refusals would not appear.
  home.without_proxies();
  LoopbackServer server;
  server.reply_status("GET", "/x", 200, "secret");
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string url;
    std::string text;
  };
  // The localhost row stops after "resolves to " because a machine may give either the IPv4 or the
  // IPv6 loopback address. The brackets stay in the quoted host but not in the resolved address.
  // The last two targets have no server here; they must be refused before a connection is tried,
  // not fail on connecting.
  const Case cases[] = {
      {"http://127.0.0.1:" + port + "/x", "'127.0.0.1' resolves to 127.0.0.1, a loopback, private or link-local address"},
      {"http://localhost:" + port + "/x", "'localhost' resolves to "},
      {"http://[::1]:" + port + "/x", "'[::1]' resolves to ::1, a loopback, private or link-local address"},
      {"http://[::ffff:127.0.0.1]:" + port + "/x", "resolves to ::ffff:127.0.0.1, a loopback"},
      {"http://169.254.169.254/latest/meta-data/", "'169.254.169.254' resolves to 169.254.169.254, a loopback"},
      {"http://10.0.0.1/", "'10.0.0.1' resolves to 10.0.0.1, a loopback, private or link-local address"},
  };
  for (const auto& c : cases) {
    auto answer = http_send(get(c.url));
    ASSERT_FALSE(answer) << c.url;
    // A kind of its own separates a refusal by the rule from a failed connection, which would also
    // return an error.
    EXPECT_EQ(answer.error().kind, HttpErrorKind::refused_address) << answer.error().message;
    EXPECT_NE(answer.error().detail.find(c.text), std::string::npos) << answer.error().detail;
  }
  // The server would have answered /x with 200, so a count of zero shows that no request got
  // through before the refusal.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(OutboundAddress, EveryRedirectHopIsChecked) {
  TempHome home;
  home.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1");
  LoopbackServer first;
  LoopbackServer second(LoopbackServer::BindAddress{"127.0.0.2"});
  second.reply_status("GET", "/inner", 200, "inner");
  first.handle("GET", "/hop", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", second.base_url() + "/inner");
  });
  auto answer = http_send(get(first.base_url() + "/hop"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpErrorKind::refused_address);
  EXPECT_EQ(answer.error().detail, "'127.0.0.2' resolves to 127.0.0.2, a loopback, private or link-local address");
  // The first server was asked once and the second never, which places the refusal between
  // receiving the redirect and making the next request.
  EXPECT_EQ(first.request_count(), 1u);
  EXPECT_EQ(second.request_count(), 0u);

  // The same second server is reachable without the rule, so the refusal was the rule's.
  auto unchecked = get(first.base_url() + "/hop");
  unchecked.public_addresses_only = false;
  auto reached = http_send(unchecked);
  ASSERT_TRUE(reached) << reached.error().message;
  EXPECT_EQ(reached->body, "inner");
}

TEST(OutboundAddress, RedirectLimitsAndSchemes) {
  TempHome home;
  home.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1");
  LoopbackServer server;
  // Builds a chain from /r0 to /r11, where each step leads to the next number. Starting at /r1
  // takes 10 redirects and starting at /r0 takes 11, so the two requests below lie on either side
  // of the limit. Odd steps use 301 and even ones 302, so both count.
  for (int n = 0; n < 11; ++n)
    server.handle("GET", "/r" + std::to_string(n), [n](const httplib::Request&, httplib::Response& res) {
      res.status = n % 2 ? 301 : 302;
      res.set_header("Location", "/r" + std::to_string(n + 1));
    });
  server.reply_status("GET", "/r11", 200, "end");
  server.handle("GET", "/see-other", [](const httplib::Request&, httplib::Response& res) {
    res.status = 303;
    res.set_header("Location", "/r11");
  });
  server.handle("GET", "/ftp", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    // The host is one the test setting opens, so only the scheme can be the reason for the
    // refusal.
    res.set_header("Location", "ftp://127.0.0.1/file");
  });

  auto ten = http_send(get(server.base_url() + "/r1"));
  ASSERT_TRUE(ten) << ten.error().message;
  EXPECT_EQ(ten->body, "end");

  auto eleven = http_send(get(server.base_url() + "/r0"));
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().kind, HttpErrorKind::too_many_redirects) << eleven.error().message;

  auto see_other = http_send(get(server.base_url() + "/see-other"));
  ASSERT_TRUE(see_other) << see_other.error().message;
  EXPECT_EQ(server.last_request()->method, "GET");

  auto ftp = http_send(get(server.base_url() + "/ftp"));
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error().kind, HttpErrorKind::redirect_refused) << ftp.error().message;
  EXPECT_EQ(ftp.error().detail, "ftp://127.0.0.1/file");
}

TEST(OutboundAddress, AProxiedTransferGoesToTheChosenProxyUnchecked) {
  TempHome home;  // no test setting: the proxy on 127.0.0.1 is the user's choice
  LoopbackServer proxy;
  // A client that uses an HTTP proxy sends it the full target URL, so the answer comes from a
  // catch-all and not from a route for a path.
  proxy.handle_unrouted([](const httplib::Request&, httplib::Response& res) { res.set_content("via proxy", "text/plain"); });
  home.set_env("http_proxy", proxy.base_url());
  auto answer = http_send(get("http://10.0.0.1/page"));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->body, "via proxy");
  ASSERT_EQ(proxy.request_count(), 1u);

  // http_proxy stays set, so the exception alone turns this into a direct transfer. The address is
  // then checked and refused, and the proxy's count stays at 1.
  home.set_env("no_proxy", "10.0.0.1");
  auto direct = http_send(get("http://10.0.0.1/page"));
  ASSERT_FALSE(direct) << "a host the proxy is bypassed for is checked again";
  EXPECT_EQ(direct.error().kind, HttpErrorKind::refused_address);
  EXPECT_EQ(proxy.request_count(), 1u);
}

}  // namespace
