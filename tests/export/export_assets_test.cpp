// The pictures of a Word or PDF export: which sources are read (the session
// and mounted folders, public web addresses through the outbound rule), what
// gives nothing, and the bounds on fetches, against loopback doubles.
#include "export/export_assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/loopback_server.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat_export {
namespace {

namespace fs = std::filesystem;
using test::LoopbackServer;

// Only the first bytes resemble a picture. That is enough here because reading returns the bytes
// undecoded, as the HTML page served as page.png shows.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, 'p');
const std::string kJpeg = std::string("\xff\xd8\xff\xe0", 4) + std::string(200, 'j');

class ExportAssets : public ::testing::Test {
 protected:
  ExportAssets() {
    home_.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1");
    // Scales the time limits down: the 20 s for a fetch become 0.4 s, so the stalled picture gives
    // up quickly.
    home_.set_env("OSTREL_TEST_TIME_SCALE", "0.02");
    test::write_text(session_ / "img/a.png", kPng);
    test::write_text(session_ / "img/my chart.png", kPng + "space");
    test::write_text(session_ / "图表 一.png", kPng + "cjk");
    test::write_text(mounted_ / "b.png", kPng + "b");
    test::write_text(home_.path() / "outside.png", kPng);
    // The link lies inside the session folder but leads out of it, so a check of the path's text
    // alone would let it through.
    fs::create_symlink(home_.path() / "outside.png", session_ / "img/out.png");
    server_.reply_status("GET", "/a.png", 200, kPng, "image/png");
    server_.reply_status("GET", "/a.jpg", 200, kJpeg, "image/jpeg");
    server_.reply_status("GET", "/missing.png", 404, "not here");
    server_.reply_status("GET", "/broken.png", 500, "down");
    server_.reply_status("GET", "/page.png", 200, "<html>an error page</html>", "text/html");
    server_.reply_stall("GET", "/stall.png", "image/png");
    server_.handle("GET", "/moved.png", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/a.png");
    });
    // This redirect leads to the second server, which does hold a valid picture there, so getting
    // nothing can only come from the redirect being refused. The relative one above stays on the
    // same server and is followed.
    server_.handle("GET", "/away.png", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "http://127.0.0.2:" + std::to_string(inner_.port()) + "/a.png");
    });
    inner_.reply_status("GET", "/a.png", 200, kPng, "image/png");
    server_.reply_status("GET", "/huge.png", 200, std::string(30 * 1024 * 1024, 'h'), "image/png");
  }
  // Runs before the members are destroyed, so the stalled handler is let go before its server
  // shuts down.
  ~ExportAssets() override { server_.release_stalls(); }

  // Each read gets a fresh budget and client, so no case can use up what a later one needs.
  std::optional<std::string> read(const std::string& source) {
    ExportImageBudget budget;
    return read_export_image_bytes(source, roots_, *build_export_asset_http_client(), budget);
  }
  std::string url(const std::string& path) const { return server_.base_url() + path; }

  // The order of these members matters: the folders are derived from home_ and the roots from the
  // folders, and members are initialised as declared. On the way out the servers go first and the
  // temporary home last.
  test::TempHome home_;
  fs::path session_ = home_.path() / "session";
  fs::path mounted_ = home_.path() / "mounted";
  ExportImageRoots roots_{.session_dir = session_, .mounted = {mounted_}};
  LoopbackServer server_;
  LoopbackServer inner_{LoopbackServer::BindAddress{"127.0.0.2"}};
};

TEST_F(ExportAssets, EachSourceGivesItsBytesOrNothing) {
  struct Case {
    std::string source;
    std::optional<std::string> bytes;
  };
  // Web addresses come first, then local ones. A local path is accepted only if it ends up inside
  // the session or a mounted folder: "~/mounted/b.png" does, "~/outside.png" does not. Percent
  // escapes are decoded before that check, so "%2e%2e%2foutside.png" counts as "../outside.png".
  // Folders, devices, other hosts and other schemes give nothing.
  const std::vector<Case> cases = {
      {url("/a.png"), kPng},
      {"  " + url("/a.jpg") + " ", kJpeg},
      {url("/moved.png"), kPng},
      {url("/missing.png"), std::nullopt},
      {url("/broken.png"), std::nullopt},
      {url("/page.png"), "<html>an error page</html>"},  // refused later, when decoded
      {url("/stall.png"), std::nullopt},
      {url("/away.png"), std::nullopt},
      {url("/huge.png"), std::nullopt},
      {"", std::nullopt},
      {"@session/img/a.png", kPng},
      {"img/a.png", kPng},
      {(mounted_ / "b.png").string(), kPng + "b"},
      {"file://" + (session_ / "img/a.png").string(), kPng},
      {"file://localhost" + (session_ / "img/a.png").string(), kPng},
      // A relative address is read as the interface reads it: a URL path.
      {"img/my%20chart.png", kPng + "space"},
      {"img/my chart.png", kPng + "space"},
      {"%E5%9B%BE%E8%A1%A8%20%E4%B8%80.png", kPng + "cjk"},
      {"图表 一.png", kPng + "cjk"},
      {"@session/img/my%20chart.png", std::nullopt},  // a handle is taken as written
      {"~/mounted/b.png", kPng + "b"},
      {"~/outside.png", std::nullopt},
      {"../outside.png", std::nullopt},
      {"%2e%2e%2foutside.png", std::nullopt},
      {"img%2F..%2F..%2Foutside.png", std::nullopt},
      {"img/a.png%00.txt", std::nullopt},  // not "img/a.png"
      {"/etc/hostname", std::nullopt},
      {"file:///etc/hostname", std::nullopt},
      {"img/out.png", std::nullopt},
      {"file://otherhost/x.png", std::nullopt},
      {"img", std::nullopt},
      {"/dev/zero", std::nullopt},
      {"data:image/png;base64,iVBORw0KGgo=", std::nullopt},
      {"ftp://x/y.png", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.source), c.bytes) << c.source;
  EXPECT_EQ(inner_.request_count(), 0u) << "the redirect to 127.0.0.2 is refused before it connects";
}

// The same address stands once at the top level and once inside a quote with blanks around it.
// Both must receive the bytes from a single request, so sources are compared after trimming and
// nested blocks are searched too. The missing picture stays empty without failing the step.
TEST_F(ExportAssets, OneFetchPerSourceGoesToEveryBlockThatNamesIt) {
  ExportDocument document{.title = "t"};
  document.blocks.push_back({ExportImage{.alt = "a", .src = url("/a.png")}});
  ExportQuote quote;
  quote.blocks.push_back({ExportImage{.alt = "again", .src = "  " + url("/a.png") + "  "}});
  document.blocks.push_back({std::move(quote)});
  document.blocks.push_back({ExportImage{.alt = "gone", .src = url("/missing.png")}});
  ASSERT_TRUE(resolve_export_document_assets(document, roots_));
  EXPECT_EQ(std::get<ExportImage>(document.blocks[0].value).data, kPng);
  EXPECT_EQ(std::get<ExportImage>(std::get<ExportQuote>(document.blocks[1].value).blocks[0].value).data, kPng);
  EXPECT_EQ(std::get<ExportImage>(document.blocks[2].value).data, std::nullopt);
  std::size_t fetches = 0;
  for (const auto& request : server_.requests()) fetches += request.path == "/a.png";
  EXPECT_EQ(fetches, 1u);
}

TEST_F(ExportAssets, TheClientIsBuiltOnlyForImagesAndItsFailureFailsTheStep) {
  int built = 0;
  auto failing = [&]() -> std::expected<ExportAssetClient, std::string> {
    ++built;
    return std::unexpected(std::string("no TLS backend"));
  };
  ExportDocument text_only{.title = "t", .blocks = {{ExportParagraph{}}}};
  EXPECT_TRUE(resolve_export_document_assets(text_only, roots_, failing));
  EXPECT_EQ(built, 0);
  // The picture is a local file, yet the client is still built and its failure still ends the
  // step: having any image in the document is what counts, not where it lies.
  ExportDocument pictured{.title = "t", .blocks = {{ExportImage{.src = "img/a.png"}}}};
  auto failed = resolve_export_document_assets(pictured, roots_, failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no TLS backend");
}

TEST_F(ExportAssets, AtMostEightFetchesRunAtOnceAndTheExportsBudgetIsShared) {
  home_.set_env("OSTREL_TEST_TIME_SCALE", "1");  // the full 20 s each, however loaded the machine
  std::atomic<int> running = 0, most = 0;
  server_.handle_unrouted([&](const httplib::Request&, httplib::Response& res) {
    const int now = ++running;
    int seen = most.load();
    // Raises the recorded peak to now unless another thread has already stored a higher one; a
    // failed exchange reloads seen, so the loop compares again with the current peak.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Holding each request for a moment makes them overlap, so the peak shows how many were really
    // running together.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    --running;
    res.set_content(kPng, "image/png");
  });
  ExportDocument document{.title = "t"};
  // Every address is different, so no fetch is shared and the server sees twenty separate
  // requests.
  for (int i = 0; i < 20; ++i) document.blocks.push_back({ExportImage{.src = url("/many/" + std::to_string(i) + ".png")}});
  ASSERT_TRUE(resolve_export_document_assets(document, roots_));
  EXPECT_LE(most.load(), 8);
  // The lower bound shows that fetches do run in parallel; one at a time would also pass the limit
  // of eight.
  EXPECT_GE(most.load(), 2);
  for (const auto& block : document.blocks) EXPECT_EQ(std::get<ExportImage>(block.value).data, kPng);

  // kPng is 208 bytes long, so the budget is 218. The first read leaves 10, too little for the
  // same picture again, and the second read gives nothing although the file is there.
  ExportImageBudget budget(kPng.size() + 10);
  auto client = *build_export_asset_http_client();
  EXPECT_TRUE(read_export_image_bytes("img/a.png", roots_, client, budget));
  EXPECT_FALSE(read_export_image_bytes("img/a.png", roots_, client, budget)) << "the budget is spent";
}

}  // namespace
}  // namespace ostrel::chat_export
