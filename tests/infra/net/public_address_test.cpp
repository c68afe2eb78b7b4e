/*
 * Checks is_public_address directly on socket addresses, without any transfer: a table of
 * addresses under the normal rule first, then the loopback exception with the test setting on.
 */
#include "infra/net/public_address.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>

#include "support/temp_home.hpp"

namespace {

using ostrel::infra::is_public_address;

// A colon in the text selects IPv6, mapped IPv4 addresses included. The storage starts zeroed, so
// only the family and the address are filled in.
bool is_public(const std::string& text) {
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
  return is_public_address(reinterpret_cast<const sockaddr*>(&storage));
}

TEST(PublicAddress, OnlyPublicRangesPass) {
  ostrel::test::TempHome home;
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"93.184.216.34", true},    {"8.8.8.8", true},        {"2606:4700::1111", true}, {"127.0.0.1", false},
      {"127.8.9.10", false},      {"10.1.2.3", false},      {"172.16.0.1", false},     {"172.31.255.255", false},
      {"172.32.0.1", true},       {"192.168.1.1", false},   {"169.254.169.254", false}, {"100.64.0.1", false},
      {"0.0.0.0", false},         {"224.0.0.1", false},     {"255.255.255.255", false}, {"::1", false},
      {"::", false},              {"fe80::1", false},       {"fd00::1", false},        {"ff02::1", false},
      {"::ffff:10.0.0.1", false}, {"::ffff:8.8.8.8", true}, {"2001:db8::1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_public(c.address), c.allowed) << c.address;

  home.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1");
  EXPECT_TRUE(is_public("127.0.0.1"));
  EXPECT_TRUE(is_public("::1"));
  EXPECT_FALSE(is_public("10.1.2.3")) << "the test setting opens loopback only";
}

}  // namespace
