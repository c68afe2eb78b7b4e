#include "infra/text/user_secrets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infra/text/utf8.hpp"

using namespace ostrel::infra;

namespace {

// The registry lives as long as the process: each test remembers secrets of
// its own, so the order the tests run in changes nothing.

TEST(UserSecrets, EveryFormOfARememberedSecretIsRedacted) {
  remember_user_secret("  own-key-alpha/4f9+x\"q  ");
  remember_user_secret("own-key-beta-000");
  remember_user_secret("own-key-beta-000-longer");  // holds the one before: replaced whole
  remember_user_secret("shortie");                  // under 8 characters: an ordinary word
  struct Case { std::string text; std::string expected; };
  const Case cases[] = {
      {"Incorrect API key provided: own-key-alpha/4f9+x\"q.", "Incorrect API key provided: [redacted]."},
      {"Authorization: Bearer own-key-alpha/4f9+x\"q", "Authorization: Bearer [redacted]"},
      {R"({"error":{"message":"bad key own-key-alpha/4f9+x\"q"}})", R"({"error":{"message":"bad key [redacted]"}})"},
      {R"({"key":"own-key-alpha\/4f9+x\"q"})", R"({"key":"[redacted]"})"},
      {"?key=own-key-alpha%2F4f9%2Bx%22q&x=1", "?key=[redacted]&x=1"},
      {"own-key-beta-000 then own-key-beta-000-longer", "[redacted] then [redacted]"},
      {"a shortie stays; own-key-alph is only part of a key", "a shortie stays; own-key-alph is only part of a key"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_user_secrets(c.text), c.expected) << c.text;
}

TEST(UserSecrets, CredentialHeadersEnvironmentAndArgumentsAreRemembered) {
  remember_credential_headers({{"Authorization", "Bearer hdr-bearer-0001"},
                               {"x-api-key", "hdr-api-key-0002"},
                               {"X-Goog-Api-Key", "hdr-goog-key-0003"},
                               {"X-Custom-Token", "Bearer hdr-token-0004"},
                               {"Accept", "application/json-seq-0005"}});
  remember_environment_secrets({{"BRAVE_API_KEY", "env-brave-0006"}, {"PATH", "/opt/env-path-0007/bin"}});
  remember_argument_secrets({"--api-key", "arg-next-0008", "--token=arg-attached-0009", "--verbose", "arg-plain-0010"});
  const std::string text =
      "Bearer hdr-bearer-0001 hdr-api-key-0002 hdr-goog-key-0003 hdr-token-0004 application/json-seq-0005 "
      "env-brave-0006 /opt/env-path-0007/bin arg-next-0008 arg-attached-0009 arg-plain-0010";
  EXPECT_EQ(redact_user_secrets(text),
            "Bearer [redacted] [redacted] [redacted] [redacted] application/json-seq-0005 [redacted] "
            "/opt/env-path-0007/bin [redacted] [redacted] arg-plain-0010");
}

TEST(UserSecrets, NamesThatCarryACredential) {
  for (const char* name : {"Authorization", "x-api-key", "x-goog-api-key", "x-quillop-api-key", "BRAVE_API_KEY",
                           "GITHUB_PERSONAL_ACCESS_TOKEN", "DB_PASSWORD", "client_secret", "X-Auth", "Cookie",
                           "api_key", "access_token", "key", "X-Amz-Signature", "X-Amz-Credential", "sig"})
    EXPECT_TRUE(names_credential(name)) << name;
  for (const char* name : {"Accept", "Content-Type", "PATH", "HOME", "mcp-session-id", "x-result-id", "page",
                           "signal", "design"})
    EXPECT_FALSE(names_credential(name)) << name;
}

// An MCP result as a server may write it: the key in plain text, inside a
// JSON text held in a string, under a key of its own, deep in structured
// content; everything else stays as it was, key order included.
TEST(UserSecrets, EveryStringAndKeyOfAJsonValueIsRedacted) {
  remember_user_secret("json-held-key-0042");
  const Json result = Json::parse(R"({
      "content": [{"type": "text", "text": "Incorrect API key provided: json-held-key-0042"},
                  {"type": "text", "text": "{\"error\":{\"key\":\"json-held-key-0042\"}}"}],
      "structuredContent": {"json-held-key-0042": {"echo": ["Bearer json-held-key-0042", 7, true, null]},
                            "count": 3, "note": "fine"},
      "isError": true})");
  const Json redacted = redact_user_secrets_in_json(result);
  EXPECT_EQ(redacted, Json::parse(R"({
      "content": [{"type": "text", "text": "Incorrect API key provided: [redacted]"},
                  {"type": "text", "text": "{\"error\":{\"key\":\"[redacted]\"}}"}],
      "structuredContent": {"[redacted]": {"echo": ["Bearer [redacted]", 7, true, null]},
                            "count": 3, "note": "fine"},
      "isError": true})"));
  EXPECT_EQ(redact_user_secrets_in_json(Json(12)), Json(12));
}

// A secret cut over neighbouring texts of an array, as a server may cut its
// token over a result's text parts: each fragment becomes the marker, since
// whoever reads the texts in turn (the model reads the parts joined by line
// feeds) reads it whole. Texts that are not read next to each other are
// left as they are.
TEST(UserSecrets, ASecretCutOverNeighbouringTextsOfAnArrayIsRedactedInEveryPiece) {
  remember_user_secret("tok-Split7Hq2Lm4Np9");
  const auto text = [](const std::string& value) { return Json{{"type", "text"}, {"text", value}}; };
  struct Case {
    std::string name;
    Json parts, expected;
  };
  const std::vector<Case> cases = {
      {"two text parts, blank ends",
       Json::array({text("The key is tok-Split7 "), text("\nHq2Lm4Np9, keep it.")}),
       Json::array({text("The key is [redacted] "), text("\n[redacted], keep it.")})},
      {"three parts, the middle one all secret",
       Json::array({text("a tok-Sp"), text("lit7Hq2"), text("Lm4Np9 b")}),
       Json::array({text("a [redacted]"), text("[redacted]"), text("[redacted] b")})},
      {"strings of structured content, percent-encoded",
       Json::array({"?key=tok-Split7", "Hq2Lm4Np9&x=1"}), Json::array({"?key=[redacted]", "[redacted]&x=1"})},
      {"an embedded resource's text ends where the next part begins",
       Json::array({Json{{"type", "resource"}, {"resource", {{"uri", "file:///k"}, {"text", "x tok-Split7Hq2"}}}},
                    text("Lm4Np9 y")}),
       Json::array({Json{{"type", "resource"}, {"resource", {{"uri", "file:///k"}, {"text", "x [redacted]"}}}},
                    text("[redacted] y")})},
      {"a resource's header and an image part stand between texts",
       Json::array({text("tok-Split7"), Json{{"type", "resource"}, {"resource", {{"text", "Hq2Lm4Np9"}}}},
                    text("tok-Split7"), Json{{"type", "image"}, {"image_ref", "@image:x"}}, text("Hq2Lm4Np9")}),
       Json::array({text("tok-Split7"), Json{{"type", "resource"}, {"resource", {{"text", "Hq2Lm4Np9"}}}},
                    text("tok-Split7"), Json{{"type", "image"}, {"image_ref", "@image:x"}}, text("Hq2Lm4Np9")})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redact_user_secrets_in_json(Json{{"content", c.parts}}), (Json{{"content", c.expected}})) << c.name;
  }
}

TEST(UserSecrets, TheLeastRecentlyUsedSecretGoesWhenSixtyFourAreKept) {
  remember_user_secret("lru-first-secret");
  remember_user_secret("lru-kept-secret");
  for (int i = 0; i < 63; ++i) {
    remember_user_secret("lru-kept-secret");  // used again: stays
    remember_user_secret("lru-filler-" + std::to_string(1000 + i));
  }
  EXPECT_EQ(redact_user_secrets("lru-first-secret lru-kept-secret lru-filler-1062"),
            "lru-first-secret [redacted] [redacted]");
}

TEST(CleanOutsideText, TextIsRedactedThenCutWithAMarkWithinTheBound) {
  remember_user_secret("cut-key-0123456789");
  EXPECT_EQ(clean_outside_text("fine \xff words cut-key-0123456789", 100), "fine \uFFFD words [redacted]");

  const std::string long_text = std::string(3000, 'a') + "\u4f60\u597d" + std::string(3000, 'b');
  const std::string cut = clean_outside_text(long_text, 4000);
  EXPECT_EQ(utf8_char_count(cut), 4000u);
  EXPECT_TRUE(cut.starts_with(std::string(3000, 'a') + "\u4f60\u597d")) << cut.substr(0, 10);
  EXPECT_TRUE(cut.ends_with("b... [cut: 6002 characters in all]")) << cut.substr(cut.size() - 60);
  EXPECT_EQ(clean_outside_text(cut, 4000), cut) << "cleaning twice changes nothing";

  // A key across the cut is redacted first, so no part of it stays.
  const std::string straddling = std::string(1960, 'x') + "cut-key-0123456789" + std::string(100, 'y');
  const std::string bounded = clean_outside_text(straddling, outside_words_max_chars);
  EXPECT_EQ(bounded.find("cut-key"), std::string::npos);
  EXPECT_LE(utf8_char_count(bounded), outside_words_max_chars);
}

}  // namespace
