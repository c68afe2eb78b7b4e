#include <gtest/gtest.h>

#include <random>

#include "infra/log/log_redaction.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/user_secrets.hpp"

#include "infra/log/log.hpp"
#include "log_test_support.hpp"
#include "support/text_files.hpp"

using namespace ostrel::infra;
using ostrel::test::LogTest;

namespace {

using LogRedaction = LogTest;

using ::ostrel::test::repeat;

TEST_F(LogRedaction, FreeTextPassesTheRedactionChain) {
  struct Case { std::string input; std::string expected; };
  const std::vector<Case> cases = {
      // Credentials: the value goes first, then the term itself.
      {"[auth] Authorization: Bearer abc.def-123", "[auth] [redacted]: [redacted]"},
      {"[auth] AUTHORIZATION: token abc", "[auth] [redacted]: [redacted]"},
      {R"([auth] authorization="Basic dXNlcjpwYXNz", next)", "[auth] [redacted]=[redacted], next"},
      {"[http] Cookie: sid=abc; theme=dark", "[http] [redacted]: [redacted]"},
      {"[http] set-cookie: a=b\nnext line", "[http] [redacted]: [redacted]\\nnext line"},
      {"[config] api_key=sk-12345 loaded", "[config] [redacted]=[redacted] loaded"},
      {"[config] API-KEY: 'sk 1'", "[config] [redacted]: [redacted]"},
      {R"([llm] {"access_token": "abc def", "x": 1})", R"([llm] {"access_token": [redacted], "x": 1})"},
      {"[git] github-token: ghp_abc", "[git] github-[redacted]: [redacted]"},
      {"[api] sending Bearer eyJhbGciOi.payload+/=", "[api] sending Bearer [redacted]"},
      {"[auth] refreshing token now", "[auth] refreshing [redacted] now"},
      {"[llm] 12 tokens used, keys rotated", "[llm] 12 tokens used, keys rotated"},
      // URLs, query included, up to white space, quote or angle bracket.
      {"[net] GET https://api.example.com/v1?key=abc&x=1 done", "[net] GET <url> done"},
      {R"([net] url="http://h/p?q=1" <https://x.y/z>)", R"([net] url="<url>" <<url>>)"},
      // User and application paths; other roots stay.
      {"[fs] wrote /home/alice/notes.txt and /tmp/scratch.txt", "[fs] wrote <path> and /tmp/scratch.txt"},
      {"[fs] /Users/bob/Documents/a b.txt", "[fs] <path> b.txt"},
      {"[fs] /Applications/Tool.app ~/Documents/x C:\\Users\\me\\f.txt /usr/lib/x",
       "[fs] <path> <path> <path> /usr/lib/x"},
      // Line breaks become visible escapes, so one call is one line.
      {"[x] line1\nline2\r\n", "[x] line1\\nline2\\r\\n"},
      // Invalid UTF-8 never reaches the file.
      {"[x] bad \xff byte", "[x] bad \xef\xbf\xbd byte"},
  };
  set_log_env("OSTREL_LOG_PROFILE", "debug");
  for (const auto& c : cases) log_text("INFO", c.input);
  auto written = texts(app_log());
  ASSERT_EQ(written.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(written[i], cases[i].expected) << cases[i].input;
}

TEST_F(LogRedaction, KeyShapedTokensAreRedactedWithoutALabel) {
  struct Case { std::string input; std::string expected; };
  const std::vector<Case> cases = {
      {"[llm] 401 for key sk-proj-4fQ9xT2bLmN8vR1cZ7kP3wYa", "[llm] 401 for key [redacted]"},
      {"[llm] rejected sk-ant-api03-Zx8Qw2Er4Ty6Ui8Op0As, retrying", "[llm] rejected [redacted], retrying"},
      {"[git] push with ghp_abcdefghijklmnopqrstuvwxyz0123456789 failed", "[git] push with [redacted] failed"},
      {"[git] github_pat_11ABCDEFG0123456789_abcdefghijklmnop", "[git] [redacted]"},
      {"[aws] using AKIAIOSFODNN7EXAMPLE now", "[aws] using [redacted] now"},
      {"[gcp] (AIzaSyA1234567890abcdefghijklmnopqrstuv)", "[gcp] ([redacted])"},
      {"[pay] sk_live_51HcRmTJt0k3nXyZabcd", "[pay] [redacted]"},
      {"[auth] got eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N",
       "[auth] got [redacted]"},
      // Ordinary words, short prefixed words and ids stay readable.
      {"[tools] sk-learn and task-1234 ran; ask-me-anything-later-today", "[tools] sk-learn and task-1234 ran; ask-me-anything-later-today"},
      {"[session] 0f3a9c1e-8b2d-4e6f-9a1b-2c3d4e5f6a7b sha 9fceb02d0ae598e95dc970b74767f19372d61af8",
       "[session] 0f3a9c1e-8b2d-4e6f-9a1b-2c3d4e5f6a7b sha 9fceb02d0ae598e95dc970b74767f19372d61af8"},
      {"[x] AKIA is a prefix, ghp_short too", "[x] AKIA is a prefix, ghp_short too"},
  };
  set_log_env("OSTREL_LOG_PROFILE", "debug");
  for (const auto& c : cases) log_text("WARN", c.input);
  auto written = texts(app_log());
  ASSERT_EQ(written.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(written[i], cases[i].expected) << cases[i].input;

  // An event field from the interface is redacted the same way.
  EXPECT_EQ(log_client_warn_event_impl("chat.markdown.mermaid.render_failed",
                                       Json{{"reason", "401 for key sk-proj-4fQ9xT2bLmN8vR1cZ7kP3wYa"}}),
            Json(nullptr));
  EXPECT_TRUE(texts(app_log()).back().ends_with(R"("reason":"401 for key [redacted]"}})")) << texts(app_log()).back();
}

TEST_F(LogRedaction, LinesAreCutAt1024CharactersNotBytes) {
  set_log_env("OSTREL_LOG_PROFILE", "debug");
  std::string exact = "[x] " + repeat("é", 1020);
  std::string longer = exact + "ü";
  log_text("INFO", exact);
  log_text("INFO", longer);
  auto written = texts(app_log());
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0], exact);
  EXPECT_EQ(written[1], exact + "...[truncated]");
}

TEST_F(LogRedaction, RedactionHappensBeforeTheCut) {
  set_log_env("OSTREL_LOG_PROFILE", "debug");
  // 1100 characters in, but the URL shrinks to "<url>" so nothing is cut.
  std::string text = "[x] https://example.com/" + repeat("a", 1076);
  log_text("INFO", text);
  EXPECT_EQ(texts(app_log()), std::vector<std::string>{"[x] <url>"});
}

TEST_F(LogRedaction, EventFieldsAreRedactedByKeyAndByValue) {
  log_event("INFO", "api.request",
            Json{{"provider", "gw"}, {"provider_input_tokens", 123}, {"scope_key", "k"},
                 {"status", "see https://x.y/z?a=1"}, {"request_id", "r\n1"}, {"secret_thing", "x"},
                 {"stderr_excerpt", "Authorization: Bearer abc at /home/u/f"}});
  EXPECT_EQ(texts(app_log()),
            std::vector<std::string>{
                R"([event] {"event":"api.request","fields":{"dropped_fields":1,"provider":"gw",)"
                R"("provider_input_tokens":"[redacted]","request_id":"r\\n1","scope_key":"[redacted]",)"
                R"("status":"see <url>","stderr_excerpt":"[redacted]: [redacted] at <path>"}})"});
}

TEST_F(LogRedaction, NestedSecretKeysAreRedactedWhateverTheirCaseAndType) {
  set_log_env("OSTREL_LOG_PROFILE", "debug");
  log_event("WARN", "custom.thing",
            Json{{"meta", Json{{"accessKey", Json{{"id", "AKIA"}}}, {"list", Json::array({"Bearer abc", 5, nullptr})},
                               {"MyAUTHORIZATIONHeader", true}, {"count", 2.5}}}});
  EXPECT_EQ(texts(app_log()),
            std::vector<std::string>{
                R"([event] {"event":"custom.thing","fields":{"meta":{"MyAUTHORIZATIONHeader":"[redacted]",)"
                R"("accessKey":"[redacted]","count":2.5,"list":["Bearer [redacted]",5,null]}}})"});
}

TEST_F(LogRedaction, EventStringsAreCutAt256AndWholeEventLinesAt1024) {
  log_event("INFO", "api.error", Json{{"status", repeat("a", 300)}});
  set_runtime_log_profile(LogProfile::debug, std::nullopt);
  Json many = Json::object();
  for (int i = 0; i < 6; ++i) many["f" + std::to_string(i)] = repeat("b", 250);
  log_event("INFO", "custom.big", many);

  auto written = texts(app_log());
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0], R"([event] {"event":"api.error","fields":{"status":")" + repeat("a", 256) + R"(...[truncated]"}})");
  std::string expected_start = R"([event] {"event":"custom.big","fields":{"f0":")" + repeat("b", 250) + R"(","f1":")";
  EXPECT_EQ(written[1].substr(0, expected_start.size()), expected_start);
  EXPECT_EQ(written[1].size(), 1024u + 14u);
  EXPECT_TRUE(written[1].ends_with("bbb...[truncated]")) << written[1];
}

// A key of any shape the process has sent is redacted wherever it stands,
// also in a value cut before it reaches the log.
TEST_F(LogRedaction, RememberedCredentialsAreRedactedBeforeAnyCut) {
  remember_user_secret("plain-user-key-0042");
  log_text("WARN", "[llm] 401: Incorrect API key provided: plain-user-key-0042");
  log_event("WARN", "api.error",
            Json{{"status", "http_error"},
                 {"error_code", truncate_value("OpenAI API error 401: bad key plain-user-key-0042", 40)}});
  EXPECT_EQ(texts(app_log()),
            (std::vector<std::string>{
                "[llm] 401: Incorrect API key provided: [redacted]",
                R"([event] {"event":"api.error","fields":{"error_code":"OpenAI API error 401: bad key [redacted]",)"
                R"("status":"http_error"}})"}));
  EXPECT_EQ(redact_secrets("memory keeps no plain-user-key-0042"), "memory keeps no [redacted]");
}

// Event strings pass the chain once as fields and again in the whole line;
// a remembered credential is "[redacted]" before either pass. Each shape
// reads as one redaction: the value's marker whole, never "[redacted]]".
TEST_F(LogRedaction, AValueRedactedBeforeReadsAsOneRedaction) {
  remember_user_secret("own-stdio-token-0042");
  struct Case { std::string excerpt; std::string expected; };
  const std::vector<Case> cases = {
      {"API_TOKEN=own-stdio-token-0042", "API_TOKEN=[redacted]"},
      {"refusing access_token: own-stdio-token-0042.", "refusing access_token: [redacted]."},
      {"Authorization: Bearer own-stdio-token-0042", "[redacted]: [redacted]"},
      {"authorization=own-stdio-token-0042", "[redacted]=[redacted]"},
      {"usage: --token own-stdio-token-0042", "usage: --[redacted] [redacted]"},
      {"--api-key=own-stdio-token-0042 failed", "--[redacted]=[redacted] failed"},
      {"API_TOKEN=[redacted] already", "API_TOKEN=[redacted] already"},
  };
  for (const auto& c : cases)
    log_event("WARN", "mcp.stdio.failure", Json{{"stderr_excerpt", c.excerpt}, {"status", "failed"}});
  const auto written = texts(app_log());
  ASSERT_EQ(written.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(written[i], R"([event] {"event":"mcp.stdio.failure","fields":{"status":"failed","stderr_excerpt":")" +
                              cases[i].expected + R"("}})")
        << cases[i].excerpt;
}

TEST(LogHelpers, HashIdentifierAndTruncateValue) {
  EXPECT_EQ(hash_identifier("abc"), "ba7816bf8f01cfea");
  EXPECT_EQ(hash_identifier(""), "e3b0c44298fc1c14");
  EXPECT_EQ(truncate_value("héllo", 2), "hé...[truncated]");
  EXPECT_EQ(truncate_value("héllo", 5), "héllo");
  EXPECT_EQ(truncate_value("", 0), "");
  EXPECT_EQ(truncate_value("x", 0), "...[truncated]");
}

}  // namespace

namespace {

// The redaction chain written plainly, one alternation per step, as the
// reference for the split credential step (a value already "[redacted]" is
// taken whole).
std::string reference_chain(std::string text) {
  static const std::pair<Regex, std::string> steps[] = {
      {Regex::fixed(R"re((?i)\b(authorization\b["']?\s*[:=]\s*)(?:\[redacted\]|"[^"]*"|'[^']*'|(?:bearer|basic|digest|token)\s+(?:\[redacted\]|[^\s,;}\]\)\\]+)|[^\s,;}\]\)\\]+))re"), "$1[redacted]"},
      {Regex::fixed(R"re((?i)\b((?:set-cookie|cookie)\b["']?\s*[:=]\s*)(?:"[^"]*"|'[^']*'|[^\\\r\n]+))re"), "$1[redacted]"},
      {Regex::fixed(R"re((?i)\b((?:api[_-]?key|access[_-]?token|refresh[_-]?token|id[_-]?token|bearer[_-]?token|auth[_-]?token|session[_-]?token|csrf[_-]?token|xsrf[_-]?token|(?:[a-z0-9]+[_-])*token)\b["']?\s*[:=]\s*)(?:\[redacted\]|"[^"]*"|'[^']*'|[^\s,;}\]\)\\]+))re"), "$1[redacted]"},
      {Regex::fixed(R"re((?i)\b(bearer)\s+[A-Za-z0-9._~+/=-]+)re"), "$1 [redacted]"},
      {Regex::fixed(R"re((?i)\b(api[_-]?key|authorization|set-cookie|cookie|token)\b)re"), "[redacted]"},
      {Regex::fixed(R"re(https?://[^\s"'<>]+)re"), "<url>"},
      {Regex::fixed(R"re((/Users/[^\s"'<>]+|/Applications/[^\s"'<>]+|/home/[^\s"'<>]+|~/[^\s"'<>]+|[A-Za-z]:\\[^\s"'<>]+))re"), "<path>"},
  };
  for (const auto& [re, replacement] : steps) text = re.replace_all(text, replacement);
  return text;
}

std::string escaped_line_breaks(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

TEST(LogRedactionChain, MatchesThePlainPatternsOnRandomTextsAndTwoPassesAreOne) {
  const char* pieces[] = {"token", "TOKEN", "Token", "tokens", "api", "key", "access", "session", "bearer",
                          "cookie", "auth", "_", "-", "-", "=", ":", " ", "  ", "\t", "\"", "'", ",", "}",
                          "\\", "a", "b1", "Z", "x", "é", "\u212A", "\u017F", "1", "/home/", "http://",
                          "[redacted]", "]", "\n"};
  std::mt19937 random(20240310);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(1, 24);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
    const std::string once = sanitize_text(text, 100000);
    ASSERT_EQ(once, reference_chain(escaped_line_breaks(text))) << text;
    // A text redacted twice (an event's field, then its whole line) reads as
    // one redacted once. (An address replaced by "<url>" can leave a term
    // standing alone that the second pass then hides: more hidden, never garbled.)
    if (once.find("<url>") == std::string::npos && once.find("<path>") == std::string::npos) {
      ASSERT_EQ(sanitize_text(once, 100000), once) << text;
    }
    const std::string kept = redact_secrets(text);
    ASSERT_EQ(redact_secrets(kept), kept) << text;
  }
}

TEST(LogRedactionChain, LongHyphenatedRunsAreStillRedacted) {
  std::string run;
  for (int i = 0; i < 50000; ++i) run += "a-";
  EXPECT_TRUE(sanitize_text(run + " token=secret", 1u << 20).ends_with("a- [redacted]=[redacted]"));
  std::string chained = sanitize_text(run + "github-token: ghp_secret", 1u << 20);
  EXPECT_TRUE(chained.ends_with("a-github-[redacted]: [redacted]")) << chained.substr(chained.size() - 60);
  EXPECT_EQ(chained.find("ghp_secret"), std::string::npos);

  // Long runs of key prefixes that never complete a key: the engine gets
  // through them (giving up would have turned the whole line into "[redacted]").
  std::string prefixes;
  for (int i = 0; i < 30000; ++i) prefixes += "sk-eyJ.";
  EXPECT_EQ(sanitize_text("[x] " + prefixes + "end", 1u << 20), "[x] " + prefixes + "end");
  EXPECT_EQ(sanitize_text(std::string(100000, 'x') + " sk-" + std::string(100000, 'a'), 1u << 20),
            std::string(100000, 'x') + " [redacted]");
}

}  // namespace
