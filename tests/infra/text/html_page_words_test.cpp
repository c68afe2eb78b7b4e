/*
 * Checks how an HTML error page is reduced to a few readable words. `html_page_words` takes a
 * response body and, optionally, the status line; it returns the page's words, or nothing when the
 * body is no page. The title is preferred unless it only repeats the status, in which case the
 * visible text is used.
 */
#include "infra/text/html_page_words.hpp"

#include <gtest/gtest.h>

#include <string>

#include "infra/text/utf8.hpp"

namespace {

using namespace ostrel::infra;

// Title and heading both repeat the status, so the server line is the only thing left to tell.
constexpr std::string_view nginx_502 =
    "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad Gateway</h1></center>\r\n"
    "<hr><center>nginx/1.24.0</center>\r\n</body>\r\n</html>\r\n";

TEST(HtmlPageWords, AnErrorPageIsToldByItsTitleOrItsTextWithoutMarkup) {
  struct Case {
    std::string_view name;
    std::string body;
    std::string_view status_line;
    std::string expected;
  };
  const Case cases[] = {
      {"a title of its own", "<!DOCTYPE html><html><head><title>example.com | 502: Upstream down</title>"
                             "<style>h1{color:red}</style></head><body><h1>Down</h1></body></html>",
       "502 Bad Gateway", "example.com | 502: Upstream down"},
      {"a title that repeats the status: the text after the repeat", std::string(nginx_502), "502 Bad Gateway",
       "nginx/1.24.0"},
      {"the same page asked without a status", std::string(nginx_502), "", "502 Bad Gateway"},
      {"no title: the visible text, scripts and comments left out",
       "\xEF\xBB\xBF  <!-- generated --><html><body><script>var x = '<b>';</script><p>The   upstream\n"
       "server</p><p>timed&nbsp;out &amp; gave up &#8212; try again &#x2764;</p></body></html>",
       "504 Gateway Timeout", "The upstream server timed out & gave up \xE2\x80\x94 try again \xE2\x9D\xA4"},
      {"only the status in it", "<html><body><h1>503 Service Unavailable</h1></body></html>", "503 Service Unavailable",
       "503 Service Unavailable"},
      {"a bare fragment that opens with a tag of a page", "<title>Blocked</title>", "403 Forbidden", "Blocked"},
      {"no words at all", "<html><body><img src=x></body></html>", "502 Bad Gateway", ""},
      {"an unknown entity and a lone ampersand kept", "<body>R&D &bogus; costs 5 & more</body>", "", "R&D &bogus; costs 5 & more"},
      {"a title that never closes", "<html><title>Half a page", "", "Half a page"},
  };
  for (const auto& c : cases) {
    const auto words = html_page_words(c.body, c.status_line);
    // Tests presence, not content: a page without words gives an empty string, while a body that
    // is no page gives no value.
    ASSERT_TRUE(words) << c.name;
    EXPECT_EQ(*words, c.expected) << c.name;
  }
}

TEST(HtmlPageWords, AnyOtherBodyIsNoPage) {
  // None of these opens with a page tag: `<b>` is not one, `<htmlish>` merely begins like one, and
  // in the last body text comes first.
  for (std::string_view body : {"", "busy", R"({"error":{"message":"<html> in a message"}})", "<b>bold</b> words",
                                "   <htmlish>", "upstream said <html>"})
    EXPECT_FALSE(html_page_words(body, "502 Bad Gateway")) << body;
}

TEST(HtmlPageWords, LongWordsAreCutAndStayValidText) {
  std::string body = "<html><body><p>";
  // Makes 800 characters in 1600 bytes, as 词 takes three bytes, so a limit counted in bytes would
  // show.
  for (int i = 0; i < 400; ++i) body += "词 ";
  body += "</p></body></html>";
  const auto words = html_page_words(body, "500 Internal Server Error");
  ASSERT_TRUE(words);
  // The closing … is counted within the limit.
  EXPECT_EQ(utf8_char_count(*words), html_page_words_max_chars);
  EXPECT_TRUE(words->ends_with("…"));
  EXPECT_TRUE(is_valid_utf8(*words));
  // Invalid bytes in a page become U+FFFD, as every outside text does.
  EXPECT_EQ(html_page_words("<title>bad \xFF byte</title>"), "bad \xEF\xBF\xBD byte");
}

}  // namespace
