// The web_fetch tool against loopback doubles: a file server (fixed bytes,
// chunked bodies, errors, cut bodies, redirect chains) and a page reader
// service that answers the raw request target with markdown in a chosen
// charset. Loopback is reached through the test-only address setting.
#include "tools/web_fetch/tool_web_fetch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include "documents/registry.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "runtime/path_handles.hpp"
#include "support/loopback_server.hpp"
#include "support/planted_links.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::tools::tool_web_fetch {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::LoopbackServer;

// A page reader service: answers every target from `pages` (keyed by the raw
// request target without the leading "/"), 404 for others.
struct ReaderDouble {
  // A page answers as UTF-8 markdown with status 200 unless a test says otherwise, so most tests
  // give only a body.
  struct Page {
    std::string body;
    std::string content_type = "text/markdown; charset=utf-8";
    int status = 200;
  };
  LoopbackServer server;
  // The handler runs on a thread of the server while the test body calls serve(), so both take
  // this lock before they touch the map.
  std::mutex mutex;
  std::map<std::string, Page> pages;
  // Raw targets in order of arrival, noted before the lookup, so requests answered with 404 are in
  // here too. Tests compare its size across calls to show that a page came from a stored copy.
  std::vector<std::string> targets;

  // The handler keeps `this`, so the double has to stay where it was built: a copy or move would
  // leave the handler pointing at the old object.
  ReaderDouble() {
    server.handle_unrouted([this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      std::string target = req.target.substr(1);
      targets.push_back(target);
      auto page = pages.find(target);
      if (page == pages.end()) {
        res.status = 404;
        return;
      }
      res.status = page->second.status;
      res.set_content(page->second.body, page->second.content_type);
    });
  }
  // Registers the answer for one URL; a second call with the same URL replaces the first answer.
  // The key must match the URL character for character, as the lookup does no normalising.
  void serve(const std::string& url, std::string body, std::string content_type = "text/markdown; charset=utf-8",
             int status = 200) {
    std::lock_guard lock(mutex);
    pages[url] = {std::move(body), std::move(content_type), status};
  }
};

class WebFetch : public ::testing::Test {
 protected:
  test::TempHome home;
  runtime::SessionState session;
  LoopbackServer files;
  ReaderDouble reader;

  // The settings are in place before a test makes its first call. Tests that need other values set
  // them again in their own body, and the tool picks up the change on its next call.
  WebFetch() {
    home.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1");
    home.set_env("OSTREL_WEB_READER_BASE_URL", reader.server.base_url());  // the final "/" is added
    session = session_in("s1");
  }

  // Builds a session with its own folder and an "@session" handle, so that "@session/out/f"
  // resolves to out/f below that folder. The home path is made canonical first, since the tests
  // compare the tool's paths as strings and a link in the temp path would make them differ.
  runtime::SessionState session_in(const std::string& name) {
    runtime::SessionState state;
    state.session_dir = fs::canonical(home.path()) / "sessions" / name;
    fs::create_directories(state.session_dir);
    runtime::register_path_handle(state, "@session",
                                  runtime::PathHandleEntry{state.session_dir, runtime::PathHandleKind::session, true, true, false});
    return state;
  }

  // Runs the tool with an empty stop token, on which no stop can be requested. The test of
  // cancelling calls the tool directly for that reason.
  std::expected<Json, std::string> call(const Json& input, const runtime::SessionState& in) {
    return tool_web_fetch(input, in, {});
  }
  std::expected<Json, std::string> call(const Json& input) { return call(input, session); }

  // The page cache lies in the user data folder and is shared by the sessions of this home;
  // downloads() below belongs to the default session "s1", so tests with a second session build
  // that path themselves.
  fs::path cache_dir() { return home.user_data_root() / "cache" / "downloads"; }
  fs::path downloads() { return session.session_dir / "downloads"; }
};

// Covers the checks on the input itself, which must fail before a connection is opened.
TEST_F(WebFetch, EntryRefusalsComeBeforeAnyRequest) {
  const std::string non_url = "web_fetch only supports URLs. Use 'files' tool with action='cat' for local files.";
  struct Case {
    Json input;
    std::string error;
  };
  const Case cases[] = {
      {{{"url", "https://x.test/"}, {"save_to", nullptr}},
       "PATH_HANDLE_REQUIRED: web_fetch uses 'save_to_ref' with a session-scoped handle path; legacy 'save_to' is unsupported"},
      {{{"save_to", "a"}}, "PATH_HANDLE_REQUIRED: web_fetch uses 'save_to_ref' with a session-scoped handle path; legacy 'save_to' is unsupported"},
      {Json::object(), "missing field `url`"},
      {{{"url", 3}}, "invalid type: integer `3`, expected a string"},
      {{{"url", "HTTP://x.test/"}}, non_url},
      {{{"url", " https://x.test/"}}, non_url},
      {{{"url", "ftp://x.test/f"}}, non_url},
      {{{"url", "/etc/passwd"}, {"save_to_ref", "@session/p"}}, non_url},
  };
  for (const auto& c : cases) {
    auto result = call(c.input);
    ASSERT_FALSE(result) << c.input.dump();
    EXPECT_EQ(result.error(), c.error) << c.input.dump();
  }
  // An empty string is still a save request, unlike null, and goes to the handle resolver. The
  // expected text is taken from the resolver, so a change of its wording does not break this test.
  auto empty_ref = call({{"url", files.base_url() + "/f"}, {"save_to_ref", ""}});
  ASSERT_FALSE(empty_ref);
  EXPECT_EQ(empty_ref.error(), runtime::resolve_handle_ref(session, "", runtime::FsPathIntent::write).error());
  // The URL of the last call points at a live server, so a count of zero proves that the refusal
  // came first.
  EXPECT_EQ(files.request_count(), 0u);
  EXPECT_EQ(reader.server.request_count(), 0u);

  // A null save_to_ref is markdown mode; other keys are ignored.
  reader.serve(files.base_url() + "/page", "# Page\n");
  auto markdown = call({{"url", files.base_url() + "/page"}, {"save_to_ref", nullptr}, {"extra", 1}});
  ASSERT_TRUE(markdown) << markdown.error();
  EXPECT_EQ((*markdown)["cached"], false);
}

// Gives a repeatable binary pattern. As 7 is odd, the values modulo 256 run through all 256 bytes
// before they repeat: index 0 gives 3, index 1 gives 10 (a line feed) and index 219 gives 0. A
// body cut at a zero byte or changed by line-end conversion would therefore show.
std::string bytes_of(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i * 7 + 3);
  return out;
}

TEST_F(WebFetch, SaveModeWritesTheBodyUnchanged) {
  const std::string body = bytes_of(70000);
  files.reply_status("GET", "/fixed.bin", 200, body, "application/octet-stream");
  // A chunked answer announces no length, so the tool knows the size only after reading:
  // `expected_size` is null while `size_bytes` is 70000.
  files.reply_chunks("GET", "/chunked.bin", {body.substr(0, 30000), body.substr(30000)}, std::chrono::milliseconds(0));
  files.reply_status("GET", "/empty", 200, "");
  files.reply_status("GET", "/missing", 404, "no such file");
  files.reply_status("GET", "/broken", 500, "boom");
  // 599 has no standard reason phrase, so the error text has to end after the number.
  files.reply_status("GET", "/odd", 599, "odd");
  // Makes the chain /r1 to /r2 to /fixed.bin. The Location values are relative and must be
  // resolved against the server that sent them.
  for (const auto& [from, to, status] : {std::tuple{"/r1", "/r2", 301}, {"/r2", "/fixed.bin", 302}})
    files.handle("GET", from, [to, status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", to);
    });

  struct Case {
    std::string path;
    std::string ref;
    std::optional<std::size_t> size;  // none: refused
    Json expected_size;
    std::string error;
  };
  // An empty body is a success with a size of 0 and makes an empty file. `expected_size` follows
  // the announced length, and for /r1 that is the length of the final answer, not of the redirect.
  const Case cases[] = {
      {"/fixed.bin", "@session/out/fixed.bin", body.size(), body.size(), ""},
      {"/chunked.bin", "@session/out/chunked.bin", body.size(), nullptr, ""},
      {"/empty", "@session/empty.txt", 0, 0, ""},
      {"/r1", "@session/out/redirected.bin", body.size(), body.size(), ""},
      {"/missing", "@session/out/missing.bin", std::nullopt, nullptr, "Download failed: HTTP 404 Not Found"},
      {"/broken", "@session/out/broken.bin", std::nullopt, nullptr, "Download failed: HTTP 500 Internal Server Error"},
      {"/odd", "@session/out/odd.bin", std::nullopt, nullptr, "Download failed: HTTP 599"},
  };
  for (const auto& c : cases) {
    const std::string url = files.base_url() + c.path;
    auto result = call({{"url", url}, {"save_to_ref", c.ref}});
    // Cuts the "@session/" prefix off the reference to get the path where the file must appear on
    // disk.
    const fs::path file = session.session_dir / c.ref.substr(std::string("@session/").size());
    if (!c.size) {
      ASSERT_FALSE(result) << c.path;
      EXPECT_EQ(result.error(), c.error);
      EXPECT_FALSE(fs::exists(file)) << "no file for a refused answer: " << c.path;
      continue;
    }
    ASSERT_TRUE(result) << c.path << ": " << result.error();
    // Compares the whole object, so an added or missing field fails too. `url` is the address as
    // requested: the case /r1 reports /r1, not /fixed.bin.
    EXPECT_EQ(*result, (Json{{"success", true}, {"url", url}, {"saved_to_ref", c.ref}, {"saved_to", file.string()},
                             {"size_bytes", *c.size}, {"expected_size", c.expected_size}}));
    EXPECT_EQ(test::read_text(file), c.size == 0u ? "" : body) << c.path;
    // The server's list holds the requests of earlier cases as well, hence the filter by path. The
    // hop to /r2 matches no case and is passed over.
    for (const auto& request : files.requests()) {
      if (request.path == c.path) {
        EXPECT_EQ(request.header("user-agent"), "OstrelDesktop/1.0");
      }
    }
  }
  EXPECT_FALSE(fs::exists(cache_dir() / "fixed.bin.md")) << "save mode never touches the cache";
  EXPECT_FALSE(fs::exists(downloads() / "index.json"));
}

TEST_F(WebFetch, ABodyCutOffMidwayLeavesTheTargetAsItWas) {
  files.handle("GET", "/cut", [](const httplib::Request&, httplib::Response& res) {
    // Announces 1000 bytes but delivers 400: the provider is first called with offset 0 and
    // writes, then with offset 400 and gives up. The client sees a body shorter than its
    // Content-Length.
    res.set_content_provider(1000, "application/octet-stream", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      if (offset > 0) return false;  // closes the connection after 400 of 1000 bytes
      sink.write(std::string(400, 'x').data(), 400);
      return true;
    });
  });
  // Earlier content at the target shows that the body is gathered elsewhere and takes the target's
  // place only when complete. Writing straight into the target would lose "EARLIER".
  test::write_text(session.session_dir / "cut.bin", "EARLIER");
  auto result = call({{"url", files.base_url() + "/cut"}, {"save_to_ref", "@session/cut.bin"}});
  ASSERT_FALSE(result);
  // Looks only for the method and URL, as the rest of the message describes how the connection
  // failed.
  EXPECT_NE(result.error().find("GET " + files.base_url() + "/cut"), std::string::npos) << result.error();
  EXPECT_EQ(test::read_text(session.session_dir / "cut.bin"), "EARLIER");
  // The partial body must not stay behind under its temporary name either.
  for (const auto& entry : fs::directory_iterator(session.session_dir))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".cut.bin.tmp-")) << entry.path();
  // A new target is not made at all.
  ASSERT_FALSE(call({{"url", files.base_url() + "/cut"}, {"save_to_ref", "@session/new.bin"}}));
  EXPECT_FALSE(fs::exists(session.session_dir / "new.bin"));
}

TEST_F(WebFetch, AStopEndsADownloadAtOnce) {
  files.reply_stall("GET", "/stall", "application/octet-stream");
  std::stop_source stop;
  // The stop is requested once the server has seen the request, so it hits a transfer under way
  // and not a call that has yet to start.
  std::thread stopper([&] {
    files.wait_for_requests(1);
    stop.request_stop();
  });
  auto result = tool_web_fetch({{"url", files.base_url() + "/stall"}, {"save_to_ref", "@session/s.bin"}}, session,
                               stop.get_token());
  stopper.join();
  // The stall is released only after the tool has returned; released earlier, the end of the
  // answer could end the call instead of the stop.
  files.release_stalls();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("request cancelled"), std::string::npos) << result.error();
}

// Follows one page through its whole life: fetched from the reader, stored in the shared cache,
// copied into the session, then served again to the same and to another session without a request.
TEST_F(WebFetch, MarkdownModeCachesThePageForEverySession) {
  const std::string url = "https://docs.example.test/guide";
  std::string page = "# Guide\n\n## Install\n";
  for (int n = 1; n <= 40; ++n) page += "line " + std::to_string(n) + "\n";
  page += "## Use\nend\n";
  reader.serve(url, page);

  auto first = call({{"url", url}});
  ASSERT_TRUE(first) << first.error();
  // The file stem is the host and path without the scheme, with "/" turned into "_".
  const fs::path stem_file = downloads() / "docs.example.test_guide.md";
  EXPECT_EQ((*first)["cached"], false);
  EXPECT_EQ((*first)["file_path"], stem_file.string());
  // The hint holds a backslash followed by the letter n, two characters, and not a line feed.
  EXPECT_TRUE((*first)["hint"].get<std::string>().starts_with("✓ DOWNLOADED - File ready at: " + stem_file.string() +
                                                              "\\nUse files tool only"))
      << (*first)["hint"];
  EXPECT_EQ((*first)["patent_id"], nullptr);
  EXPECT_EQ((*first)["line_count"], 45);
  // A section runs from its level-2 heading to the line before the next one or to the end of the
  // page: 3 to 43 is 41 lines. The level-1 title makes no section.
  EXPECT_EQ((*first)["sections"], (Json{"Install: lines 3-43 (41 lines)", "Use: lines 44-45 (2 lines)"}));
  std::string preview = (*first)["preview"];
  EXPECT_EQ(std::count(preview.begin(), preview.end(), '\n'), 19) << "twenty lines, no final line feed";
  EXPECT_TRUE(preview.ends_with("line 17"));
  EXPECT_EQ(test::read_text(cache_dir() / "docs.example.test_guide.md"), page);
  EXPECT_EQ(test::read_text(stem_file), page);
  ASSERT_EQ(reader.targets, std::vector<std::string>{url});
  EXPECT_EQ(reader.server.last_request()->header("user-agent"), "OstrelMervashAgent/1.0");

  // Again, and over http: one cache entry, no request.
  auto second = call({{"url", "http://docs.example.test/guide"}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)["cached"], true);
  EXPECT_TRUE((*second)["hint"].get<std::string>().starts_with("✓ CACHED - File ready at: "));
  EXPECT_EQ(reader.targets.size(), 1u);

  // Another session: its own copy and index entry, still no request.
  auto other = session_in("s2");
  auto third = call({{"url", url}}, other);
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ((*third)["cached"], true);
  EXPECT_EQ(test::read_text(other.session_dir / "downloads" / "docs.example.test_guide.md"), page);
  Json index = Json::parse(test::read_text(other.session_dir / "downloads" / "index.json"));
  ASSERT_EQ(index["items"].size(), 1u);
  EXPECT_EQ(index["items"][0]["id"], "docs.example.test_guide");
  EXPECT_EQ(reader.targets.size(), 1u);

  // The copies are independent: a session edit never reaches the cache.
  test::write_text(other.session_dir / "downloads" / "docs.example.test_guide.md", "edited");
  EXPECT_EQ(test::read_text(cache_dir() / "docs.example.test_guide.md"), page);
}

// The page exists in two places, cache and session, and one of them is enough to answer without a
// request. The sidecar can be rebuilt from the page alone.
TEST_F(WebFetch, ACacheThatLostAPageIsFilledFromTheSessionAndLostSidecarsAreMadeAgain) {
  const std::string url = "https://site.test/short";
  reader.serve(url, "# Short\n\nOne\nTwo\nThree\n");
  ASSERT_TRUE(call({{"url", url}}));
  // Page and sidecar both go from the cache, which leaves the session's copy as the only source.
  fs::remove(cache_dir() / "site.test_short.md");
  fs::remove(cache_dir() / "site.test_short.meta.json");

  auto refilled = call({{"url", url}});
  ASSERT_TRUE(refilled) << refilled.error();
  EXPECT_EQ((*refilled)["cached"], true);
  EXPECT_EQ(test::read_text(cache_dir() / "site.test_short.md"), "# Short\n\nOne\nTwo\nThree\n");
  EXPECT_TRUE(fs::exists(cache_dir() / "site.test_short.meta.json"));
  EXPECT_EQ((*refilled)["preview"], "# Short\n\nOne\nTwo\nThree");
  EXPECT_EQ((*refilled)["sections"], Json::array()) << "no level-2 heading";

  // This time the page stays and only its sidecar goes, so it has to be made again from the cached
  // text with its five lines.
  fs::remove(cache_dir() / "site.test_short.meta.json");
  auto recreated = call({{"url", url}});
  ASSERT_TRUE(recreated) << recreated.error();
  auto sidecar = documents::registry::load_metadata(cache_dir() / "site.test_short.md");
  ASSERT_TRUE(sidecar) << sidecar.error();
  EXPECT_EQ(sidecar->line_count, 5u);
  // Three calls, one request: neither repair went back to the reader.
  EXPECT_EQ(reader.targets.size(), 1u);
}

TEST_F(WebFetch, TheReaderAnswerIsDecodedByItsCharset) {
  struct Case {
    std::string bytes;
    std::string content_type;
    std::string text;
  };
  // The cases cover a single-byte set, a quoted name of a multi-byte set, an unknown name and a
  // missing one. The last two fall back to UTF-8, where a byte order mark is kept and an invalid
  // byte becomes U+FFFD (ef bf bd).
  const Case cases[] = {
      {"caf\xe9", "text/plain; charset=ISO-8859-1", "café"},
      {"\x93\xfa\x96\x7b", "text/markdown; charset=\"Shift_JIS\"", "日本"},
      {"caf\xc3\xa9", "text/markdown; charset=x-no-such-set", "café"},
      {"\xef\xbb\xbf# Title", "text/markdown", "\xef\xbb\xbf# Title"},
      {"bad \xff byte", "text/markdown", "bad \xef\xbf\xbd byte"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new URL for each case keeps the page cached by the case before from answering.
    const std::string url = "https://charset.test/p" + std::to_string(++n);
    reader.serve(url, c.bytes, c.content_type);
    auto result = call({{"url", url}});
    ASSERT_TRUE(result) << url << ": " << result.error();
    EXPECT_EQ(test::read_text(cache_dir() / ("charset.test_p" + std::to_string(n) + ".md")), c.text) << c.content_type;
  }
}

TEST_F(WebFetch, TheReaderSeesTheTargetAsWrittenAndItsFailuresAreTheToolsTexts) {
  // A client that resolves dot segments would ask for /b/c here, find no such key in the double
  // and get 404. The target has to go out exactly as the caller wrote it, query included.
  const std::string url = "https://x.test/a/../b/./c?c=d";
  reader.serve(url, "# B\n");
  auto result = call({{"url", url}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(reader.targets, std::vector<std::string>{url});

  // The reader's own status becomes the tool's error, and the answer must not be cached, or a
  // later call would serve it as the page.
  reader.serve("https://x.test/gone", "", "text/plain", 410);
  auto gone = call({{"url", "https://x.test/gone"}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "Fetch failed: HTTP 410 Gone");
  EXPECT_FALSE(fs::exists(cache_dir() / "x.test_gone.md"));

}

// "h.test/a/b" and "h.test/a?b" both map to the stem "h.test_a_b". The page stored first keeps the
// plain name and the other gets a suffix, so neither overwrites the other.
TEST_F(WebFetch, URLsThatShareAStemKeepTheirOwnPages) {
  reader.serve("https://h.test/a/b", "first page\n");
  reader.serve("https://h.test/a?b", "second page\n");
  auto first = call({{"url", "https://h.test/a/b"}});
  auto second = call({{"url", "https://h.test/a?b"}});
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)["cached"], false);
  EXPECT_EQ((*second)["cached"], false) << "another page is fetched, not served from the first";
  EXPECT_EQ(test::read_text((*first)["file_path"].get<std::string>()), "first page\n");
  EXPECT_EQ(test::read_text((*second)["file_path"].get<std::string>()), "second page\n");
  // The suffix is the first 8 hex digits of the SHA-256 of the URL without its scheme. That makes
  // the name repeatable and the same for http and https, which the later http call relies on.
  const std::string digest = infra::sha256_hex("h.test/a?b").substr(0, 8);
  EXPECT_EQ((*second)["file_path"], (downloads() / ("h.test_a_b_" + digest + ".md")).string());

  // Both stay where they are on later fetches.
  auto again = call({{"url", "http://h.test/a?b"}});
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["cached"], true);
  EXPECT_EQ((*again)["file_path"], (*second)["file_path"]);
  EXPECT_EQ(reader.targets.size(), 2u);
}

TEST_F(WebFetch, RefusedAddressesWriteNothing) {
  home.without_proxies();
  // Takes back the permission given by the fixture's constructor, so loopback addresses are
  // refused here like private ones.
  home.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "");
  // The route would answer if it were reached, so the zero request count and the absent file below
  // show that the refusal happens before connecting.
  files.reply_status("GET", "/f", 200, "secret");
  const std::string port = std::to_string(files.port());
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + port + "/f",
       "web_fetch refused: '127.0.0.1' resolves to 127.0.0.1, a loopback, private or link-local address"},
      {"http://localhost:" + port + "/f", "web_fetch refused: 'localhost' resolves to "},
      {"http://[::1]:" + port + "/f", "web_fetch refused: '[::1]' resolves to ::1, a loopback"},
      {"http://[::ffff:127.0.0.1]:" + port + "/f", "web_fetch refused: '[::ffff:127.0.0.1]' resolves to ::ffff:127.0.0.1"},
      {"http://169.254.169.254/latest/meta-data/", "web_fetch refused: '169.254.169.254' resolves to 169.254.169.254, a "},
      {"http://10.0.0.1/f", "web_fetch refused: '10.0.0.1' resolves to 10.0.0.1, a loopback, private or link-local address"},
  };
  for (const auto& c : cases) {
    auto result = call({{"url", c.url}, {"save_to_ref", "@session/f.bin"}});
    ASSERT_FALSE(result) << c.url;
    EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
  }
  EXPECT_EQ(files.request_count(), 0u);
  EXPECT_FALSE(fs::exists(session.session_dir / "f.bin"));
}

// An allowed first address says nothing about where a redirect leads, so the tool has to check
// each Location before following it and stop after ten.
TEST_F(WebFetch, RedirectHopsAreCheckedAndBounded) {
  LoopbackServer inner(LoopbackServer::BindAddress{"127.0.0.2"});
  inner.reply_status("GET", "/inner", 200, "inner");
  files.handle("GET", "/to-inner", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", inner.base_url() + "/inner");
  });
  // Links /r0 to /r1 and so on up to /r11, which holds the body. Starting at /r1 takes exactly 10
  // redirects, starting at /r0 takes 11, so the two calls sit on both sides of the limit.
  for (int n = 0; n < 11; ++n)
    files.handle("GET", "/r" + std::to_string(n), [n](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/r" + std::to_string(n + 1));
    });
  files.reply_status("GET", "/r11", 200, "end");
  files.handle("GET", "/to-ftp", [](const httplib::Request&, httplib::Response& res) {
    res.status = 301;
    res.set_header("Location", "ftp://files.test/x");
  });
  files.handle("GET", "/see-other", [](const httplib::Request&, httplib::Response& res) {
    res.status = 303;
    res.set_header("Location", "/r11");
  });

  auto hop = call({{"url", files.base_url() + "/to-inner"}, {"save_to_ref", "@session/inner.bin"}});
  ASSERT_FALSE(hop);
  EXPECT_EQ(hop.error(), "web_fetch refused: '127.0.0.2' resolves to 127.0.0.2, a loopback, private or link-local address");
  // The refusal must come before the hop is requested; an error after the request would already
  // have reached the inner server.
  EXPECT_EQ(inner.request_count(), 0u);
  EXPECT_FALSE(fs::exists(session.session_dir / "inner.bin"));

  auto ten = call({{"url", files.base_url() + "/r1"}, {"save_to_ref", "@session/ten.bin"}});
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(test::read_text(session.session_dir / "ten.bin"), "end");

  auto eleven = call({{"url", files.base_url() + "/r0"}, {"save_to_ref", "@session/eleven.bin"}});
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error(), "web_fetch refused: more than 10 redirects");
  EXPECT_FALSE(fs::exists(session.session_dir / "eleven.bin"));

  auto ftp = call({{"url", files.base_url() + "/to-ftp"}, {"save_to_ref", "@session/ftp.bin"}});
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error(), "web_fetch refused: redirect to a non-http URL 'ftp://files.test/x'");

  auto see_other = call({{"url", files.base_url() + "/see-other"}, {"save_to_ref", "@session/other.bin"}});
  ASSERT_TRUE(see_other) << see_other.error();
  EXPECT_EQ(files.last_request()->method, "GET");
}

// Covers both limits, for saved files and for pages, at the limit and above it.
TEST_F(WebFetch, BodiesOverTheirCapLeaveNothing) {
  const std::string body(5000, 'b');
  files.reply_status("GET", "/big", 200, body);
  // Without an announced length the excess shows only while reading: the first chunk of 2500 bytes
  // already passes the cap of 1000.
  files.reply_chunks("GET", "/big-chunked", {body.substr(0, 2500), body.substr(2500)}, std::chrono::milliseconds(0));
  // Exactly 1000 bytes is still accepted, so the limit is inclusive.
  files.reply_status("GET", "/exact", 200, std::string(1000, 'e'));
  home.set_env("WEB_FETCH_MAX_BYTES", "1000");
  for (const char* path : {"/big", "/big-chunked"}) {
    auto result = call({{"url", files.base_url() + path}, {"save_to_ref", "@session/big.bin"}});
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error(), "Download failed: body exceeds WEB_FETCH_MAX_BYTES (1000 bytes)");
    EXPECT_FALSE(fs::exists(session.session_dir / "big.bin")) << path;
  }
  auto exact = call({{"url", files.base_url() + "/exact"}, {"save_to_ref", "@session/exact.bin"}});
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ((*exact)["size_bytes"], 1000);

  // Pages have a setting of their own; the cap for saved files does not stand in for it.
  home.set_env("WEB_FETCH_PAGE_MAX_BYTES", "1000");
  reader.serve("https://big.test/page", body);
  reader.serve("https://big.test/exact", std::string(1000, 'p'));
  auto page = call({{"url", "https://big.test/page"}});
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), "Fetch failed: page exceeds WEB_FETCH_PAGE_MAX_BYTES (1000 bytes)");
  // An oversized page must reach neither the cache nor the session, where a later call would take
  // a cut page for the whole.
  EXPECT_FALSE(fs::exists(cache_dir() / "big.test_page.md"));
  EXPECT_FALSE(fs::exists(downloads() / "big.test_page.md"));
  ASSERT_TRUE(call({{"url", "https://big.test/exact"}}));

  // Malformed or zero settings give the defaults.
  home.set_env("WEB_FETCH_MAX_BYTES", "0");
  // The 5000-byte body was refused under the cap of 1000; that it passes now shows that "0" is not
  // taken as a cap of zero bytes.
  ASSERT_TRUE(call({{"url", files.base_url() + "/big"}, {"save_to_ref", "@session/big.bin"}}));
  home.set_env("WEB_FETCH_MAX_BYTES", "lots");
  ASSERT_TRUE(call({{"url", files.base_url() + "/big"}, {"save_to_ref", "@session/big.bin"}}));
}

TEST_F(WebFetch, AStalledBodyEndsWithTheIdleTimeOut) {
  // The scale shortens the tool's waits: 1 s times 0.1 gives the 100 ms named in the error, which
  // keeps the test quick.
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.1");
  home.set_env("WEB_FETCH_IDLE_TIMEOUT_SECS", "1");
  files.reply_stall("GET", "/stall", "application/octet-stream");
  auto result = call({{"url", files.base_url() + "/stall"}, {"save_to_ref", "@session/stall.bin"}});
  files.release_stalls();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("no data received for 100 ms"), std::string::npos) << result.error();
}

// A server that drips a byte at a time, never idle long enough for the idle
// time-out: the whole fetch ends at its total deadline, both for a saved body
// and for a page read for markdown (which caches nothing).
TEST_F(WebFetch, ADrippingServerEndsAtTheTotalDeadline) {
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.1");
  home.set_env("WEB_FETCH_TOTAL_TIMEOUT_SECS", "2");
  home.set_env("OSTREL_WEB_READER_BASE_URL", "");
  // 400 drops at 50 ms apart would take about 20 s. The deadline of 2 s, scaled by 0.1, comes
  // after about 200 ms, long before the body ends. The error names the setting as given, 2 s, and
  // not the scaled time.
  const std::vector<std::string> drops(400, "x");
  files.reply_chunks("GET", "/drip.bin", drops, std::chrono::milliseconds(50));
  files.reply_chunks("GET", "/drip.html", drops, std::chrono::milliseconds(50), "text/html");
  const std::string expected = "Fetch failed: the transfer took longer than WEB_FETCH_TOTAL_TIMEOUT_SECS (2 s)";
  auto saved = call({{"url", files.base_url() + "/drip.bin"}, {"save_to_ref", "@session/drip.bin"}});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), expected);
  auto page = call({{"url", files.base_url() + "/drip.html"}});
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), expected);
  EXPECT_FALSE(fs::exists(downloads() / "drip.html.md"));
}

}  // namespace
}  // namespace ostrel::tools::tool_web_fetch

namespace ostrel::tools::tool_web_fetch {
namespace {

// In a session folder of the sessions folder, links a confined script planted
// lead no page out of it: a downloads folder that is a link out refuses the
// fetch, an index that is one is replaced by the session's own, and a page
// that is one never reaches the shared cache.
TEST_F(WebFetch, PagesLandOnlyInTheSessionsOwnDownloads) {
  // The links are planted from within a confined process, so a kernel without that feature cannot
  // run the scenario and the test is skipped.
  if (!test::links_can_be_planted()) GTEST_SKIP() << "this kernel offers no Landlock confinement";
  runtime::SessionState own;
  // This session lies in the folder that infra::sessions_dir() names, which is what the treatment
  // of links described above depends on.
  own.session_dir = *infra::sessions_dir() / "s9";
  fs::create_directories(own.session_dir);
  const fs::path outside = home.path() / "outside";
  fs::create_directories(outside);
  test::write_text(outside / "index.json", "OUTSIDE-INDEX\n");
  // Checks the content of the outside index and that it is still the sole entry, so a page or
  // temporary file written through the link is noticed as well. It holds only until secret.md is
  // added further down.
  const auto outside_unchanged = [&] {
    return test::read_text(outside / "index.json") == "OUTSIDE-INDEX\n" &&
           std::distance(fs::directory_iterator(outside), fs::directory_iterator()) == 1;
  };
  const std::string url = "https://docs.example.test/planted";
  reader.serve(url, "# Planted\n");

  // plant_link returns an error text, and an empty one means that the link is in place.
  ASSERT_EQ(test::plant_link(own.session_dir, "downloads", outside), "");
  auto refused = call({{"url", url}}, own);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("a symbolic link leads out of the session folder"), std::string::npos)
      << refused.error();
  EXPECT_TRUE(outside_unchanged());

  // Removes the link itself and leaves the folder it points to alone.
  fs::remove(own.session_dir / "downloads");
  ASSERT_EQ(test::plant_link(own.session_dir, "downloads/index.json", outside / "index.json"), "");
  auto fetched = call({{"url", url}}, own);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_TRUE(outside_unchanged());
  // The link has to be replaced by a regular file. Writing through it would have changed the index
  // outside, which the check above rules out.
  EXPECT_FALSE(fs::is_symlink(own.session_dir / "downloads" / "index.json"));
  EXPECT_EQ(Json::parse(test::read_text(own.session_dir / "downloads" / "index.json"))["items"][0]["url"], url);

  // The cache lost the page, and the session's copy is now a link out.
  test::write_text(outside / "secret.md", "OUTSIDE-PAGE\n");
  fs::remove(cache_dir() / "docs.example.test_planted.md");
  ASSERT_EQ(test::plant_link(own.session_dir, "downloads/docs.example.test_planted.md", outside / "secret.md"), "");
  (void)call({{"url", url}}, own);
  // The outcome of the call is left open on purpose; what counts is that the text behind the link
  // was not copied into the cache that other sessions read.
  EXPECT_NE(test::read_text(cache_dir() / "docs.example.test_planted.md"), "OUTSIDE-PAGE\n");
}

}  // namespace
}  // namespace ostrel::tools::tool_web_fetch
