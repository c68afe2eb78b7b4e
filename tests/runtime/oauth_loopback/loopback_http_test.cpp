// The sign-in listener's HTTP pieces: reading a request head from pieces,
// the request line and target, query decoding, callback checks, the
// authorize URL, escaping, the shown error and the responses' heads.
#include "runtime/oauth_loopback/loopback_http.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "infra/hashing.hpp"
#include "infra/text/html_escape.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/oauth_loopback/oauth_loopback_state.hpp"
#include "support/temp_home.hpp"

namespace ostrel::runtime {
namespace {

// Hands out the given pieces one read at a time, then the end; records what is written.
class PieceStream : public LoopbackStream {
 public:
  explicit PieceStream(std::vector<std::string> pieces = {}) : pieces_(std::move(pieces)) {}
  // Gives out at most one piece per call and keeps what does not fit for the next call, so the
  // reader meets the same breaks that the test wrote. Pieces must not be empty: an empty one would
  // return 0, which means the end.
  std::expected<std::size_t, std::string> read(char* buffer, std::size_t size) override {
    ++reads;
    if (next_ == pieces_.size()) return 0;
    std::string& piece = pieces_[next_];
    const std::size_t n = std::min(size, piece.size());
    std::copy_n(piece.data(), n, buffer);
    piece.erase(0, n);
    if (piece.empty()) ++next_;
    return n;
  }
  // Takes all bytes in one call, so the tests can compare the full response as one string.
  std::expected<std::size_t, std::string> write(std::string_view bytes) override {
    written += bytes;
    return bytes.size();
  }
  std::expected<void, std::string> shutdown_send() override {
    shut = true;
    return {};
  }
  std::string written;
  bool shut = false;
  int reads = 0;

 private:
  std::vector<std::string> pieces_;
  std::size_t next_ = 0;
};

std::expected<HttpRequestLine, std::string> read_pieces(std::vector<std::string> pieces) {
  PieceStream stream(std::move(pieces));
  return read_http_request(stream);
}

TEST(LoopbackHttp, RequestHeadsAreReadFromPiecesUpToTheBlankLineOrTheEnd) {
  // The breaks fall inside the method, inside the version and inside the blank line itself: "\r"
  // ends one piece and "\n\r\n" begins the next. A reader that looked for the end of the head in
  // each piece alone would miss it.
  auto pieces = read_pieces({"GE", "T /auth/start?state=a HT", "TP/1.1\r\nHost: x\r", "\n\r\n", "ignored"});
  ASSERT_TRUE(pieces) << pieces.error();
  EXPECT_EQ(pieces->method, "GET");
  EXPECT_EQ(pieces->target, "/auth/start?state=a");

  auto closed = read_pieces({"GET /x HTTP/1.0\r\nHost: x\r\n"});  // no blank line, then the sender's end
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_EQ(closed->target, "/x");

  // The 23 bytes are the rest of the head: 16 for the request line with its line end, 3 for "X: "
  // and 4 for the closing line ends. The total is 16000 bytes, which must still be accepted.
  const std::string head_16000 = "GET / HTTP/1.1\r\nX: " + std::string(16000 - 23, 'a') + "\r\n\r\n";
  ASSERT_EQ(head_16000.size(), 16000u);
  EXPECT_TRUE(read_pieces({head_16000}));

  struct Bad {
    std::vector<std::string> pieces;
    std::string error;
  };
  // The oversized input has no line end at all, so the size check has to stop the read by itself.
  // With no pieces, the stream ends before the first byte, which is reported as empty and not as a
  // missing method.
  const Bad bad[] = {
      {{std::string(16385, 'a')}, "OAuth callback request is too large"},
      {{"GET / HTTP/1.1\r\nX: \xff\xfe\r\n\r\n"}, "OAuth callback request is not UTF-8"},
      {{}, "OAuth callback request is empty"},
      {{"GET /\r\n\r\n"}, "OAuth callback request version is missing"},
  };
  for (const auto& [input, error] : bad) {
    auto read = read_pieces(input);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), error);
  }
}

TEST(LoopbackHttp, RequestLinesNeedAMethodATargetAndAnUpperCaseHttpVersion) {
  struct Case {
    std::string line;
    std::string outcome;  // "method target" or the error
  };
  // Tokens are split at any run of blanks or tabs, and those after the third are ignored. The
  // method keeps its case, so "post" stays "post", whereas the version must begin with upper-case
  // "HTTP/"; "HTTP" without the slash is invalid.
  const Case cases[] = {
      {"GET /a HTTP/1.1", "GET /a"},
      {"  post\t/b   HTTP/2 extra tokens", "post /b"},
      {"GET /a HTTP/1.0", "GET /a"},
      {"", "OAuth callback request method is missing"},
      {"GET", "OAuth callback request target is missing"},
      {"GET /a", "OAuth callback request version is missing"},
      {"GET /a http/1.1", "OAuth callback request version is invalid"},
      {"GET /a HTTP", "OAuth callback request version is invalid"},
  };
  for (const auto& [line, outcome] : cases) {
    auto parsed = parse_request_line(line);
    EXPECT_EQ(parsed ? parsed->method + " " + parsed->target : parsed.error(), outcome) << line;
  }
}

TEST(LoopbackHttp, TargetsAndQueriesDecodeAsFormsWithTheFirstValueWinning) {
  for (const char* bad : {"*", "auth/start", ""}) {
    auto url = parse_request_url(bad);
    ASSERT_FALSE(url) << bad;
    EXPECT_EQ(url.error(), "OAuth callback request target is invalid");
  }
  // An absolute URL is accepted as a target too, and its path is read without scheme and host.
  auto absolute = parse_request_url("https://elsewhere.test/auth/callback?x=1");
  ASSERT_TRUE(absolute);
  EXPECT_EQ(absolute->path, "/auth/callback");

  // Traced through: "a+b" becomes "a b" and hides the later state=second; %E4%BD%A0 is one
  // three-byte character, while %zz is no hex pair and stays as written. "flag" without "=" is
  // present but empty, which differs from a missing name. The lone byte %FF is not UTF-8 and turns
  // into U+FFFD, and the fragment is left out of the last value.
  auto url = parse_request_url("/auth/callback?state=a+b&state=second&code=%E4%BD%A0%zz&flag&bad=%FF#frag");
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->path, "/auth/callback");
  EXPECT_EQ(query_param(*url, "state"), "a b");
  EXPECT_EQ(query_param(*url, "code"), "你%zz");
  EXPECT_EQ(query_param(*url, "flag"), "");
  EXPECT_EQ(query_param(*url, "bad"), "\xEF\xBF\xBD");
  EXPECT_EQ(query_param(*url, "missing"), std::nullopt);
}

TEST(LoopbackHttp, CallbacksAreCheckedForErrorsStateAndCode) {
  struct Case {
    std::string query;
    std::string outcome;  // the code, or the error
  };
  // The order of the checks shows in the rows: an error from the server is reported even when the
  // state is wrong, then the state is checked, then the code. A description that is present wins
  // over the error name even when it is empty. A code of blanks counts as missing, but an accepted
  // code is returned untrimmed: "+c1+" gives " c1 ".
  const Case cases[] = {
      {"error=access_denied&state=wrong", "OAuth authorization failed: access_denied"},
      {"error=access_denied&error_description=", "OAuth authorization failed: "},
      {"error=x&error_description=User+said+no", "OAuth authorization failed: User said no"},
      {"code=c", "OAuth state is missing"},
      {"state=other&code=c", "OAuth state mismatch"},
      {"state=s1&code=+%20+", "OAuth code is missing"},
      {"state=s1", "OAuth code is missing"},
      {"state=s1&code=+c1+", " c1 "},
  };
  for (const auto& [query, outcome] : cases) {
    auto url = parse_request_url("/auth/callback?" + query);
    ASSERT_TRUE(url);
    auto code = validate_callback(*url, "s1");
    EXPECT_EQ(code ? *code : code.error(), outcome) << query;
  }
}

TEST(LoopbackHttp, TheAuthorizeUrlCarriesTheFivePairsThenThePkceChallenge) {
  infra::EnvConfig region;
  region.auth_client_id = "desk top";
  const std::string verifier = "verifier-0123456789";
  // Values are form-encoded, so the space in the client id becomes "+" and the colons and slashes
  // of the redirect address become %3A and %2F. The expected text holds port 28653, so this test
  // needs the port setting to be absent.
  const std::string expected_tail =
      "/mcp-auth/oauth2/authorize?client_id=desk+top&response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A28653%2F"
      "auth%2Fcallback&scope=mcp%3Aread+mcp%3Awrite&state=st1&code_challenge=" +
      code_challenge_s256(verifier) + "&code_challenge_method=S256";
  // However many slashes end the domain, exactly one must stand before the path.
  for (const char* base : {"https://auth.test", "https://auth.test/", "https://auth.test///"}) {
    region.auth_server_domain = base;
    auto url = build_authorize_url(region, "st1", verifier);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(*url, "https://auth.test" + expected_tail);
  }
  // Without a domain there is no scheme or host to parse. Only the start of the message is
  // compared, because the rest is the parser's own text.
  region.auth_server_domain = "";
  auto empty = build_authorize_url(region, "st1", verifier);
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().starts_with("OAuth authorize URL parse failed: ")) << empty.error();

  // base64url(SHA-256) without padding, as worked out by another tool.
  EXPECT_EQ(code_challenge_s256("dBjftJeZ4CVP-mJ92K1ZdA8lIpYw2bUR-mMmJbcTvHU"),
            "-ZyYmce0Iucvy-EMtf9t5riEScmwuzHArcdEbJtCF8E");
  const std::string fresh = new_code_verifier();
  // Unpadded base64url turns 32 bytes into 43 characters, which is also the shortest verifier that
  // PKCE allows.
  EXPECT_EQ(fresh.size(), 43u);
  EXPECT_NE(fresh, new_code_verifier());
}

TEST(LoopbackHttp, TheListenersPortIs28653UnlessTheTestSettingNamesAnother) {
  test::TempHome home;
  struct Case {
    std::string setting;
    std::uint16_t port;
  };
  // The whole setting has to be a number from 1 to 65535. Anything else falls back to 28653:
  // "4123x" is not cut to 4123, 65536 does not wrap to 0, and a leading blank is refused as well.
  const Case cases[] = {{"", 28653},      {"41234", 41234}, {"1", 1},        {"65535", 65535}, {"0", 28653},
                        {"65536", 28653}, {"-5", 28653},    {"4123x", 28653}, {" 41234", 28653}};
  for (const auto& [setting, port] : cases) {
    home.set_env("OSTREL_TEST_OAUTH_LOOPBACK_PORT", setting);
    EXPECT_EQ(oauth_loopback_port(), port) << setting;
    EXPECT_EQ(oauth_loopback_redirect_uri(), fmt::format("http://127.0.0.1:{}/auth/callback", port)) << setting;
  }
  // The loop leaves its last, invalid setting in place, so a valid one is set again before the URL
  // is built.
  home.set_env("OSTREL_TEST_OAUTH_LOOPBACK_PORT", "41234");
  infra::EnvConfig region;
  region.auth_server_domain = "https://auth.test";
  auto authorize = build_authorize_url(region, "st1", "verifier-0123456789");
  ASSERT_TRUE(authorize) << authorize.error();
  // The "&" on both sides pins the entire parameter, so a longer port number could not match.
  EXPECT_NE(authorize->find("&redirect_uri=http%3A%2F%2F127.0.0.1%3A41234%2Fauth%2Fcallback&"), std::string::npos);
}

TEST(LoopbackHttp, ErrorsAreEscapedTrimmedAndCutTo240Characters) {
  // Text that already looks escaped is not spared: the "&" of "&amp;" is escaped again and gives
  // "&amp;amp;".
  EXPECT_EQ(infra::escape_html("a&b<c>\"d'&amp;"), "a&amp;b&lt;c&gt;&quot;d&#39;&amp;amp;");
  EXPECT_EQ(sanitize_error("  \n "), "Authorization failed. Please try again.");
  // Trimming comes before cutting. Cut first, the leading blank would use up one of the 240
  // characters and only 239 letters would remain.
  const std::string long_error = std::string(" ") + std::string(300, 'e') + " ";
  EXPECT_EQ(sanitize_error(long_error), std::string(240, 'e'));
  EXPECT_EQ(infra::utf8_char_count(sanitize_error(std::string(300, 'x') + "你")), 240u);
  auto failed = OAuthLoopbackResultEvent::failed(std::string(250, 'x') + "你好");
  EXPECT_EQ(failed.to_json(), (infra::OrderedJson{{"status", "failed"}, {"error", std::string(240, 'x')}}));
  // An error made only of blanks would leave the user with nothing to read, so the event carries
  // the general message.
  EXPECT_EQ(OAuthLoopbackResultEvent::failed("  ").error, "Authorization failed. Please try again.");

  // The error passes through two functions on its way into the page and must come out escaped
  // exactly once.
  const std::string page = auth_failure_html_page("zh", sanitize_error("<b>&\"x'</b>"));
  EXPECT_NE(page.find("<title>登录失败</title>"), std::string::npos);
  EXPECT_NE(page.find("<p>&lt;b&gt;&amp;&quot;x&#39;&lt;/b&gt;</p>"), std::string::npos) << page;
  EXPECT_TRUE(page.starts_with("<!doctype html><html><head><meta charset=\"utf-8\">"));
  EXPECT_NE(auth_failure_html_page("ja", "e").find("ログインに失敗しました"), std::string::npos);
  EXPECT_NE(auth_failure_html_page("fr", "e").find("<h1>Sign-in failed</h1>"), std::string::npos);
}

TEST(LoopbackHttp, SuccessPagesFollowTheLanguage) {
  struct Case {
    std::string language;
    std::string lang;
    std::string heading;
  };
  // A language without its own page gets the English one, and its lang attribute says "en-US" to
  // match the text and not the language asked for.
  const Case cases[] = {{"en", "en-US", "You have successfully signed in to Ostrel Desktop"},
                        {"zh", "zh-CN", "您已成功授权 Ostrel 桌面端"},
                        {"ja", "ja-JP", "Ostrel Desktopにログインしました"},
                        {"fr", "en-US", "You have successfully signed in to Ostrel Desktop"}};
  for (const auto& [language, lang, heading] : cases) {
    const std::string page = auth_success_html_page(language);
    EXPECT_NE(page.find("<html lang=\"" + lang + "\">"), std::string::npos) << language;
    EXPECT_NE(page.find("<h1 id=\"auth-success-title\">" + heading + "</h1>"), std::string::npos) << language;
    EXPECT_NE(page.find("href=\"ostrel-desktop://auth/complete\""), std::string::npos);
  }
}

TEST(LoopbackHttp, ResponsesCountBodyBytesAndCloseTheConnection) {
  PieceStream html;
  const std::string page = auth_success_html_page("zh");
  ASSERT_TRUE(write_html_response(html, 200, "Sign-in complete", page));
  // The Chinese page has more bytes than characters, so a length counted in characters would make
  // the browser cut the page short.
  EXPECT_EQ(html.written, "HTTP/1.1 200 Sign-in complete\r\nContent-Length: " + std::to_string(page.size()) +
                              "\r\nConnection: close\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + page);
  // Ending the sending side tells the browser that the answer is complete.
  EXPECT_TRUE(html.shut);

  PieceStream redirect;
  ASSERT_TRUE(write_redirect_response(redirect, "https://auth.test/a?b=c&d"));
  // The expected body is built with the same helper, so this test pins the head and its order, not
  // the wording of the page's markup.
  const std::string body = html_page("Redirecting", "Redirecting to the sign-in page.");
  EXPECT_EQ(redirect.written, "HTTP/1.1 302 Found\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\nConnection: close\r\nLocation: https://auth.test/a?b=c&d\r\n"
                                  "Content-Type: text/html; charset=utf-8\r\n\r\n" + body);

  PieceStream plain;
  ASSERT_TRUE(write_plain_response(plain, 404, "Not Found", "Not found"));
  // The body "Not found" has 9 bytes, hence the length in the head.
  EXPECT_TRUE(plain.written.starts_with("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n"));
}

}  // namespace
}  // namespace ostrel::runtime
