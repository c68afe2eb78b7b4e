// The local page reader: golden pages (HTML in, markdown out, byte for byte),
// the content types it takes or refuses through the loopback file server, and
// the same result and cache file whichever reader made the markdown.
#include "tools/web_fetch/page_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "infra/text/charset.hpp"
#include "runtime/path_handles.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"
#include "tools/web_fetch/tool_web_fetch.hpp"

namespace ostrel::tools::tool_web_fetch {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Points into the source tree, so a golden update changes the files kept there.
fs::path pages_dir() { return test::source_dir() / "tests" / "tools" / "web_fetch" / "pages"; }

class PageReaderGolden : public ::testing::TestWithParam<std::string> {};

// OSTREL_UPDATE_GOLDEN=1 rewrites the expected files after an intended change (review the diff).
TEST_P(PageReaderGolden, ConvertsThePageToItsExpectedMarkdown) {
  // A parameter names a pair of files, the page and its expected markdown.
  const fs::path html = pages_dir() / (GetParam() + ".html");
  const fs::path expected = pages_dir() / (GetParam() + ".md");
  const std::string bytes = test::read_text(html);
  // The charset is looked up in the raw bytes and must be known before decoding; the converter
  // then works on UTF-8 text only. The page address is fixed, so the output does not depend on
  // where the test runs.
  const std::string markdown =
      html_to_markdown(infra::decode_to_utf8(bytes, html_meta_charset(bytes)), "https://pages.example.test/dir/page.html");
  // The variable only has to be set, whatever its value. The comparison below then reads back the
  // text just written.
  if (std::getenv("OSTREL_UPDATE_GOLDEN")) test::write_text(expected, markdown);
  EXPECT_EQ(markdown, test::read_text(expected)) << GetParam();
  EXPECT_EQ(html_to_markdown(infra::decode_to_utf8(bytes, html_meta_charset(bytes)),
                             "https://pages.example.test/dir/page.html"),
            markdown)
      << "the same bytes give the same markdown";
}

// A new page needs its .html and .md files in the pages folder as well as its name in this list.
INSTANTIATE_TEST_SUITE_P(Pages, PageReaderGolden,
                         ::testing::Values("article", "main_and_article", "lists", "table", "base_links",
                                           "pre_backticks", "shift_jis", "line_starts"));

// Attribute case, quoting and order do not matter, but a charset inside a content attribute counts
// only beside http-equiv="content-type", which the name="x" row lacks.
TEST(PageReader, TheMetaCharsetIsFoundInTheFirstKilobyteOnly) {
  EXPECT_EQ(html_meta_charset(R"(<meta charset="windows-1252">)"), "windows-1252");
  EXPECT_EQ(html_meta_charset("<META CHARSET=euc-jp>"), "euc-jp");
  EXPECT_EQ(html_meta_charset(R"(<meta content='text/html; charset=koi8-r' http-equiv='content-type'>)"), "koi8-r");
  EXPECT_EQ(html_meta_charset(R"(<meta name="x" content="charset=utf-16">)"), std::nullopt);
  // The 1100 spaces push the tag past the first 1024 bytes, so it is not found.
  EXPECT_EQ(html_meta_charset(std::string(1100, ' ') + R"(<meta charset="euc-jp">)"), std::nullopt);
  EXPECT_EQ(html_to_markdown("<script>x()</script><style>p{}</style>", "https://x.test/"), "")
      << "a page of scripts converts to the empty text";
}

// Runs the whole fetch tool against a server on this machine, with a home and session of its own
// per test. Members are destroyed in reverse order, so the server goes before the home folder.
class LocalReader : public ::testing::Test {
 protected:
  test::TempHome home;
  runtime::SessionState session;
  test::LoopbackServer files;

  LocalReader() {
    // The test server sits on a loopback address, which the tool refuses without this switch, as
    // the last test shows.
    home.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1");
    // canonical() needs an existing path, so it is applied to the home folder and the session
    // folder is created afterwards. The handle registered below takes this final path.
    session.session_dir = fs::canonical(home.path()) / "session";
    fs::create_directories(session.session_dir);
    runtime::register_path_handle(
        session, "@session", runtime::PathHandleEntry{session.session_dir, runtime::PathHandleKind::session, true, true, false});
  }
  fs::path cache_dir() { return home.user_data_root() / "cache" / "downloads"; }
};

// A declared type decides first: PDF is refused, plain text is kept with its tags, and HTML is
// converted even with its type in capitals. Without a type the body decides: one that starts with
// a tag after blanks is converted, other text is kept as it is.
TEST_F(LocalReader, TheContentTypeDecidesWhatIsConverted) {
  files.reply_status("GET", "/doc.pdf", 200, "%PDF-1.7", "application/pdf");
  files.reply_status("GET", "/notes.txt", 200, "# Plain <b>text</b>\n", "text/plain; charset=utf-8");
  files.reply_status("GET", "/page", 200, "<p>Hello <b>there</b></p>", "TEXT/HTML; charset=UTF-8");
  for (const auto& [path, body] : {std::pair{"/untyped-html", "  \n<p>Tagged</p>"}, {"/untyped-text", "Just words"}})
    files.handle("GET", path, [body = std::string(body)](const httplib::Request&, httplib::Response& res) {
      // An empty content type, which counts as none.
      res.set_content_provider(body.size(), "", [body](std::size_t, std::size_t, httplib::DataSink& sink) {
        // Sends the whole body in one write. The provider holds its own copy of the text, because
        // it runs after the handler has returned.
        return sink.write(body.data(), body.size());
      });
    });
  struct Case {
    std::string path;
    std::optional<std::string> markdown;  // none: refused
  };
  const Case cases[] = {
      {"/doc.pdf", std::nullopt},
      {"/notes.txt", "# Plain <b>text</b>\n"},
      {"/page", "Hello **there**\n"},
      {"/untyped-html", "Tagged\n"},
      {"/untyped-text", "Just words"},
  };
  for (const auto& c : cases) {
    auto result = tool_web_fetch({{"url", files.base_url() + c.path}}, session);
    // The PDF row has to stay first, since the later rows fill the cache that is expected to be
    // empty here.
    if (!c.markdown) {
      ASSERT_FALSE(result) << c.path;
      EXPECT_EQ(result.error(), "Fetch failed: 'application/pdf' is not a web page; use save_to_ref to download it");
      // The exists() test guards is_empty(), which throws when the folder was never created.
      EXPECT_FALSE(fs::exists(cache_dir()) && !fs::is_empty(cache_dir())) << "nothing is cached";
      continue;
    }
    ASSERT_TRUE(result) << c.path << ": " << result.error();
    // The result names a file, and the markdown is checked there.
    EXPECT_EQ(test::read_text((*result)["file_path"].get<std::string>()), *c.markdown) << c.path;
  }
  for (const auto& request : files.requests()) EXPECT_EQ(request.header("user-agent"), "OstrelDesktop/1.0");
}

// Fetches one page twice, converted locally and then through a reader service that returns the
// same markdown, and expects equal results and equal cache files.
TEST_F(LocalReader, TheResultIsTheSameWhicheverReaderMadeTheMarkdown) {
  const std::string markdown = "# Notes\n\n## First\n\nOne.\n\n## Second\n\nTwo.\n";
  files.reply_status("GET", "/notes", 200,
                     "<html><body><h1>Notes</h1><h2>First</h2><p>One.</p><h2>Second</h2><p>Two.</p></body></html>",
                     "text/html");
  test::LoopbackServer reader;
  // Answers whatever path is asked for, so the test does not depend on how the tool builds the
  // service's address.
  reader.handle_unrouted([&](const httplib::Request&, httplib::Response& res) { res.set_content(markdown, "text/markdown"); });
  const std::string url = files.base_url() + "/notes";

  auto local = tool_web_fetch({{"url", url}}, session);
  ASSERT_TRUE(local) << local.error();
  // The cache file name joins host, port and path with underscores.
  const std::string cached = test::read_text(cache_dir() / ("127.0.0.1_" + std::to_string(files.port()) + "_notes.md"));
  EXPECT_EQ(cached, markdown);

  // The same page through the reader service, in a fresh cache.
  fs::remove_all(cache_dir());
  // The first run's downloads go too, so that the second starts from the same state and its result
  // can be compared in full.
  fs::remove_all(session.session_dir / "downloads");
  home.set_env("OSTREL_WEB_READER_BASE_URL", reader.base_url());
  auto service = tool_web_fetch({{"url", url}}, session);
  ASSERT_TRUE(service) << service.error();
  // Proves that the second markdown came from the service and not from the local converter.
  EXPECT_EQ(reader.request_count(), 1u);
  EXPECT_EQ(test::read_text(cache_dir() / ("127.0.0.1_" + std::to_string(files.port()) + "_notes.md")), cached);
  Json a = *local, b = *service;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a["sections"], (Json{"First: lines 3-6 (4 lines)", "Second: lines 7-9 (3 lines)"}));
}

// The body is 5007 bytes, above the cap of 1000, and the fetch fails instead of returning a
// shortened page.
TEST_F(LocalReader, ThePageCapAndTheAddressRuleHoldForTheModelsURL) {
  files.reply_status("GET", "/big", 200, "<p>" + std::string(5000, 'x') + "</p>", "text/html");
  home.set_env("WEB_FETCH_PAGE_MAX_BYTES", "1000");
  auto big = tool_web_fetch({{"url", files.base_url() + "/big"}}, session);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "Fetch failed: page exceeds WEB_FETCH_PAGE_MAX_BYTES (1000 bytes)");

  // Loopback is no longer allowed from here on, so the address rule applies to the test server.
  home.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "");
  const std::size_t before = files.request_count();
  auto refused = tool_web_fetch({{"url", files.base_url() + "/page"}}, session);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("web_fetch refused: '127.0.0.1' resolves to 127.0.0.1")) << refused.error();
  // An unchanged count shows that the refusal came before a request reached the server.
  EXPECT_EQ(files.request_count(), before);
}

}  // namespace
}  // namespace ostrel::tools::tool_web_fetch
