// `open_remote_document_preview` against an HTTPS double on the loopback
// address: hosts under "preview.localhost" (libcurl resolves any *.localhost
// to the loopback address itself) with a certificate the client trusts
// through the test-only CA setting. The double records every request with its
// Host header.
#include <gtest/gtest.h>

#include "preview_window_fixture.hpp"
#include "shell/document_preview/remote_preview.hpp"
#include "support/https_image_double.hpp"
#include "support/loopback_server.hpp"

namespace ostrel::test {
namespace {

class RemoteDocumentPreview : public PreviewWindowFixture {
 protected:
  // Must stay above `server`: members are initialised in declaration order, and the server is
  // built from this certificate.
  TlsIdentity identity = make_loopback_tls_identity(home, "DNS:*.preview.localhost,DNS:*.localhost");
  std::unique_ptr<LoopbackServer> server = std::make_unique<LoopbackServer>(identity);

  void SetUp() override {
    PreviewWindowFixture::SetUp();
    // The tests open docs.preview.localhost, so naming a domain here also admits hosts below it.
    harness.home.set_env("OSTREL_REMOTE_PREVIEW_DOMAINS", "preview.localhost");
    harness.home.set_env("OSTREL_TEST_CA_FILE", identity.certificate_file);
  }

  // The port is known only once the server runs, so addresses are built from it and cannot be
  // constants.
  std::string url(const std::string& host, const std::string& path) const {
    return "https://" + host + ":" + std::to_string(server->port()) + path;
  }
  std::string docs(const std::string& path) const { return url("docs.preview.localhost", path); }

  void serve(const std::string& path, std::string bytes, std::string content_type) {
    // The handler runs after `serve` has returned, so it owns its copy of the body and the type.
    server->handle("GET", path, [bytes = std::move(bytes), content_type](const httplib::Request&, httplib::Response& r) {
      r.status = 200;
      r.set_content(bytes, content_type);
    });
  }
  // `location` goes out as given. Tests pass both bare paths and full addresses, so the client has
  // to resolve a relative one against the address it came from.
  void redirect(const std::string& path, std::string location) {
    server->handle("GET", path, [location = std::move(location)](const httplib::Request&, httplib::Response& r) {
      r.status = 302;
      r.set_header("Location", location);
    });
  }
  // A body of `length` bytes, declared or not, made as it is sent.
  void serve_generated(const std::string& path, std::size_t length, bool declared) {
    server->handle("GET", path, [length, declared](const httplib::Request&, httplib::Response& r) {
      // One shared 1 MiB block is sent again and again, so a body of the limit's size is never
      // built in the double.
      static const std::string block(1 << 20, 'x');
      if (declared) {
        // Giving the length makes httplib send Content-Length. Each call writes one block or
        // whatever remains after `offset`, so the last piece is cut to fit.
        r.set_content_provider(length, "application/pdf", [length](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          return sink.write(block.data(), std::min(block.size(), length - offset));
        });
        return;
      }
      // The provider is called once per piece and must be copyable, so the running count lives
      // behind a shared pointer.
      auto sent = std::make_shared<std::size_t>(0);
      // A chunked body carries no length, so the client can find out that it is too large only by
      // counting while it reads. For 2.5 MiB the calls send 1, 1 and 0.5 MiB, and the third calls
      // `done`.
      r.set_chunked_content_provider("application/pdf", [length, sent](std::size_t, httplib::DataSink& sink) {
        std::size_t n = std::min(block.size(), length - *sent);
        *sent += n;
        // The write fails once the client has hung up, as it may when the limit is passed.
        // Returning false then ends the body early.
        if (n > 0 && !sink.write(block.data(), n)) return false;
        if (*sent == length) sink.done();
        return true;
      });
    });
  }

  CommandResult open(IpcJson args) { return harness.call("open_remote_document_preview", std::move(args)); }
  // Compares the start of the Host header, because the port follows the name there. A request
  // without the header is not counted.
  std::size_t requests_to(const std::string& host) const {
    std::size_t count = 0;
    for (const auto& request : server->requests()) {
      auto seen = request.header("host");
      if (seen && seen->starts_with(host)) ++count;
    }
    return count;
  }
};

TEST_F(RemoteDocumentPreview, APdfIsPreviewedFromMemoryUnderItsFinalUrl) {
  serve("/files/Quarterly.pdf", "%PDF-1.7 remote", "application/pdf");
  redirect("/start", "/files/Quarterly.pdf");
  // The spaces around the address and the language must be trimmed: the descriptor below shows
  // "ja", and the download itself succeeds.
  auto answer = open({{"url", "  " + docs("/start") + "  "}, {"uiLanguage", " ja "}, {"hideSourceAction", true}});
  ASSERT_TRUE(answer) << answer.error();
  std::string id = (*answer)["documentId"];
  EXPECT_EQ(answer->dump(), R"({"kind":"preview_window","documentId":")" + id + R"(","previewKind":"pdf"})");
  auto descriptor = harness.value("get_document_preview_descriptor", {{"documentId", id}});
  EXPECT_EQ(descriptor["sourceKind"], "remote");
  // The address after the redirect is recorded, not /start. Opening that final address directly
  // later finds the same document.
  EXPECT_EQ(descriptor["sourceUrl"], docs("/files/Quarterly.pdf"));
  EXPECT_EQ(descriptor["uiLanguage"], "ja");
  EXPECT_EQ(descriptor["hideSourceAction"], true);
  EXPECT_EQ(descriptor["fileName"], "Quarterly.pdf");
  // "%PDF-1.7 remote" is 8 + 1 + 6 = 15 bytes.
  EXPECT_EQ(descriptor["sizeBytes"], 15);
  EXPECT_EQ(harness.call("open_preview_source_document", {{"documentId", id}}).error(),
            "Remote preview source should be opened from sourceUrl");
  auto created = host->created_windows();
  ASSERT_EQ(created.size(), 1u);
  // The search text stops at "#", so what the fragment holds is left open.
  EXPECT_NE(created[0].url.find("document-preview.html?documentId=" + id + "&uiLanguage=ja&hideSourceAction=1#"),
            std::string::npos);
  // The same final URL again: the same id, the window refreshed.
  auto again = open({{"url", docs("/files/Quarterly.pdf")}});
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["documentId"], id);
  EXPECT_EQ(host->created_windows().size(), 1u);
}

TEST_F(RemoteDocumentPreview, TheResponseDecidesTheKindOrRefusesIt) {
  struct Case {
    std::string path;
    std::string content_type;
    std::string answer;  // previewKind, or the error
  };
  serve("/empty.md", "", "text/markdown");
  // The paths have no extension and the bodies are the same, which leaves the content type to
  // decide. A charset parameter does not get in the way, and text/plain is refused although
  // text/markdown variants are taken.
  for (const auto& c : std::vector<Case>{
           {"/doc", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
           {"/deck", "application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
           {"/sheet", "application/vnd.ms-excel.sheet.macroEnabled.12", "spreadsheet"},
           {"/table", "text/csv", "spreadsheet"},
           {"/page", "text/html; charset=utf-8", "html"},
           {"/notes", "text/x-markdown", "markdown"},
           {"/plain", "text/plain", "Remote preview file type is not supported"},
       }) {
    SCOPED_TRACE(c.path);
    serve(c.path, "content", c.content_type);
    auto answer = open({{"url", docs(c.path)}});
    // Folds success and failure into one string, so a single table column can hold either a kind
    // or an error.
    EXPECT_EQ(answer ? std::string((*answer)["previewKind"]) : answer.error(), c.answer);
  }
  // An empty body is a valid document of size 0, not a failed download.
  auto empty = open({{"url", docs("/empty.md")}});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(harness.value("get_document_preview_descriptor", {{"documentId", (*empty)["documentId"]}})["sizeBytes"], 0);
  server->reply_status("GET", "/missing.pdf", 404, "gone");
  EXPECT_EQ(open({{"url", docs("/missing.pdf")}}).error(), "Failed to download preview file: HTTP 404 Not Found");
}

TEST_F(RemoteDocumentPreview, RedirectsAreCheckedHopByHop) {
  // Five redirects are followed, a sixth is refused.
  for (int i = 0; i < 6; ++i) redirect("/hop" + std::to_string(i), docs("/hop" + std::to_string(i + 1)));
  // Reaching /hop6 from /hop0 takes six redirects, one more than allowed. /five0 to /hop5.pdf
  // takes exactly five.
  serve("/hop6", "%PDF", "application/pdf");
  serve("/hop5.pdf", "%PDF", "application/pdf");
  redirect("/five0", "/five1");
  redirect("/five1", "/five2");
  redirect("/five2", "/five3");
  redirect("/five3", "/five4");
  redirect("/five4", "/hop5.pdf");
  EXPECT_TRUE(open({{"url", docs("/five0")}}).has_value());
  EXPECT_EQ(open({{"url", docs("/hop0")}}).error(), "Failed to download preview file: too many redirects (more than 5)");

  // A hop off the list or to plain HTTP is never requested.
  redirect("/to-http", "http://docs.preview.localhost:" + std::to_string(server->port()) + "/a.pdf");
  redirect("/to-other", url("other.localhost", "/a.pdf"));
  // Taken after the chains above, so the difference counts just the two opens that follow.
  std::size_t before = server->request_count();
  EXPECT_EQ(open({{"url", docs("/to-http")}}).error(), "Remote preview URL must use HTTPS");
  EXPECT_EQ(open({{"url", docs("/to-other")}}).error(), "Remote preview URL host is not allowed");
  // The two requests are /to-http and /to-other themselves. Each target is checked before it is
  // contacted.
  EXPECT_EQ(server->request_count(), before + 2) << "only the two first hops were sent";
  EXPECT_EQ(requests_to("other.localhost"), 0u);

  // A plain-HTTP address is refused before anything is sent.
  before = server->request_count();
  EXPECT_EQ(open({{"url", "http://docs.preview.localhost/a.pdf"}}).error(), "Remote preview URL must use HTTPS");
  EXPECT_EQ(server->request_count(), before);
  EXPECT_TRUE(previews->sessions.ids_by_source_url.size() <= 1u);
}

TEST_F(RemoteDocumentPreview, TheSizeLimitHoldsForDeclaredAndUndeclaredBodies) {
  serve_generated("/limit.pdf", shell::kPreviewMaxBytes, true);
  // One byte over the limit, to pair with the body of exactly the limit that must pass.
  serve_generated("/over.pdf", shell::kPreviewMaxBytes + 1, true);
  serve_generated("/growing.pdf", shell::kPreviewMaxBytes + (1 << 20), false);
  auto at_limit = open({{"url", docs("/limit.pdf")}});
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(harness.value("get_document_preview_descriptor", {{"documentId", (*at_limit)["documentId"]}})["sizeBytes"],
            shell::kPreviewMaxBytes);
  EXPECT_EQ(open({{"url", docs("/over.pdf")}}).error(), "Remote preview file is larger than 100 MiB");
  EXPECT_EQ(open({{"url", docs("/growing.pdf")}}).error(), "Remote preview file is larger than 100 MiB");
  EXPECT_EQ(previews->sessions.files_by_id.size(), 1u) << "only the document within the limit";
}

TEST_F(RemoteDocumentPreview, ABodySlowerThanTheTimeLimitFailsWhileReading) {
  // The whole request may take 3 s here; the body never comes.
  harness.home.set_env("OSTREL_TEST_TIME_SCALE", "0.1");
  server->reply_stall("GET", "/slow.pdf", "application/pdf");
  auto answer = open({{"url", docs("/slow.pdf")}});
  ASSERT_FALSE(answer);
  // This wording differs from "Failed to download preview file": the response had begun and its
  // body failed. The rest of the message is left open.
  EXPECT_TRUE(answer.error().starts_with("Failed to read remote preview bytes: ")) << answer.error();
  EXPECT_TRUE(previews->sessions.files_by_id.empty());
}

TEST_F(RemoteDocumentPreview, AWindowThatCannotBeBuiltLeavesNoSessionEvenForAReusedId) {
  serve("/a.pdf", "%PDF", "application/pdf");
  host->fail_operation("create_webview_window", "no display");
  EXPECT_EQ(open({{"url", docs("/a.pdf")}}).error(), "no display");
  EXPECT_TRUE(previews->sessions.files_by_id.empty());
  // Both maps have to be cleared. An address left in this one would hand the next open an id with
  // no document behind it.
  EXPECT_TRUE(previews->sessions.ids_by_source_url.empty());

  // The window exists and cannot be focused: the reused id goes too.
  auto fresh = std::make_shared<shell::HeadlessWindowHost>(main);
  fresh->add_window("main");
  // Replaces the host whose window creation was set to fail, so the next open can succeed.
  harness.app.window_host = fresh;
  ASSERT_TRUE(open({{"url", docs("/a.pdf")}}).has_value());
  settle();
  fresh->fail_operation("focus", "focus refused");
  // The address is already known, so this open takes the reuse path and focuses the existing
  // window instead of creating one.
  EXPECT_EQ(open({{"url", docs("/a.pdf")}}).error(), "focus refused");
  EXPECT_TRUE(previews->sessions.files_by_id.empty());
  EXPECT_TRUE(previews->sessions.ids_by_source_url.empty());
}

}  // namespace
}  // namespace ostrel::test
