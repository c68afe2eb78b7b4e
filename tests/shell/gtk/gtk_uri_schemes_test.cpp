// The window's views load the application's schemes: a page at the bridge's
// origin fetches a registered preview document through "document-preview",
// with its status, type and bytes. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "gtk_test_display.hpp"
#include "infra/text/json.hpp"
#include "shell/document_preview/document_preview_scheme.hpp"
#include "shell/gtk/gtk_front_end.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::shell;

// Carries the answer from the callback to the function that waits for it.
struct FetchOutcome {
  bool done = false;
  std::string json;  // the page's answer, or the engine's error text
};

// Runs from the GTK loop when the script ends. Success and failure both set done, so a rejected
// fetch ends the wait at once instead of using up the time limit.
void on_fetched(GObject* view, GAsyncResult* result, gpointer data) {
  auto* outcome = static_cast<FetchOutcome*>(data);
  GError* error = nullptr;
  // On failure the value is null and error is set, so the value is released only in the other
  // branch.
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error) {
    outcome->json = std::string("error: ") + error->message;
    g_error_free(error);
  } else {
    char* text = jsc_value_to_string(value);
    outcome->json = text;
    g_free(text);
    g_object_unref(value);
  }
  outcome->done = true;
}

// Turns the asynchronous script call into a plain one by pumping the loop until on_fetched
// reports.
ostrel::infra::Json fetch_in_page(WebKitWebView* view, const std::string& url) {
  FetchOutcome outcome;
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  // The address goes in as a named script argument, not pasted into the source, so it needs no
  // quoting.
  g_variant_builder_add(&arguments, "{sv}", "url", g_variant_new_string(url.c_str()));
  webkit_web_view_call_async_javascript_function(
      view,
      "const answer = await fetch(url);"
      "const bytes = await answer.arrayBuffer();"
      "return JSON.stringify({status: answer.status, type: answer.headers.get('Content-Type'),"
      "                       length: bytes.byteLength});",
      -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr, on_fetched, &outcome);
  EXPECT_TRUE(ostrel::test::pump_until([&] { return outcome.done; }, std::chrono::seconds(60)));
  // Parsing without exceptions gives a discarded value for text that is not JSON, such as an
  // "error: " answer, and the check below prints that text.
  auto parsed = ostrel::infra::Json::parse(outcome.json, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << outcome.json;
  return parsed;
}

TEST(GtkUriSchemes, APageAtTheBridgeOriginFetchesARegisteredPreview) {
  if (!ostrel::test::gtk_available()) GTEST_SKIP() << "Xvfb is not installed";
  ostrel::test::TempHome home;
  DocumentPreviewState previews;
  // The header line has 9 bytes, so with 5000 more the file has the 5009 that the address below
  // names.
  const std::string pdf_bytes = "%PDF-1.7\n" + std::string(5000, 'x');
  fs::path pdf = home.path() / "report.pdf";
  // The temporary stream closes at the end of this statement, so the bytes are written before the
  // file is registered.
  std::ofstream(pdf, std::ios::binary) << pdf_bytes;
  auto id = register_session(previews, PreviewFile{.file_name = "report.pdf",
                                                   .format = "pdf",
                                                   .mime = "application/pdf",
                                                   .content = LocalPreviewContent{fs::canonical(pdf)},
                                                   .size_bytes = pdf_bytes.size(),
                                                   .updated_at = 1});
  ASSERT_TRUE(id);
  UriSchemes schemes;
  // The handler refers to previews, which is declared earlier and so outlives schemes.
  schemes.register_scheme("document-preview", [&](const UriSchemeRequest& request) {
    return handle_document_preview_protocol(previews, request);
  });

  MainExecutor executor;
  ostrel::infra::EventEmitter events;
  auto front_end = GtkFrontEnd::create();
  ASSERT_TRUE(front_end);
  // Handed over before start, so the schemes are known when the main window's view comes into use.
  front_end->serve_uri_schemes(schemes);
  auto host = std::dynamic_pointer_cast<GtkWindowHost>(front_end->start(executor, "main", [] {}, events));
  ASSERT_TRUE(host);
  WebKitWebView* view = host->web_view("main");
  // The HTML is passed in directly and the address only sets the page's origin, so nothing has to
  // listen on that port.
  webkit_web_view_load_html(view, "<!doctype html><p>bridge page</p>", "http://127.0.0.1:9/");
  ASSERT_TRUE(ostrel::test::pump_until([&] { return !webkit_web_view_is_loading(view); }, std::chrono::seconds(60)));

  auto served = fetch_in_page(view, "document-preview://" + *id + "/content?updatedAt=1&sizeBytes=5009");
  EXPECT_EQ(served["status"], 200);
  EXPECT_EQ(served["type"], "application/pdf");
  EXPECT_EQ(served["length"], pdf_bytes.size());
  // An unknown id must still be answered: a fetch that failed outright would give error text and
  // no status.
  auto unknown = fetch_in_page(view, "document-preview://no-such-id/content");
  EXPECT_EQ(unknown["status"], 404);
  // Drains queued calls while the executor and the front end still exist.
  ostrel::test::pump_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(2));
}

}  // namespace
