// The vision run against the loopback model service (each wire format) and
// an HTTPS image server: sources checked and resolved, images sent by URL
// first and inline after a URL fetch failure, downloads and their failures.
#include "tools/images/vision_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "infra/clock.hpp"
#include "infra/hashing.hpp"
#include "infra/text/json.hpp"
#include "llm/role_config.hpp"
#include "support/https_image_double.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"
#include "tools/images/image_assets.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::tools::images;
using ostrel::infra::Json;
using ostrel::llm::LlmProvider;
using ostrel::runtime::SessionImageAsset;
using ostrel::test::LlmRoute;

// Only the eight signature bytes are real PNG. The text after them differs between the two
// constants, so the base64 found in a request body shows which image was sent.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "remote-pixels";
const std::string kLocalPng = std::string("\x89PNG\r\n\x1a\n", 8) + "local-pixels";

// Builds {"choices":[{"message":{"role":"assistant","content":text}}]}. The extra brace level
// around the message makes the one-element array; with one pair fewer the choices would become an
// object.
std::string openai_answer(const std::string& text) {
  return Json{{"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}}}}}.dump();
}
// Gives {"content":[{"type":"text","text":text}]}, where the list of blocks sits at the top level
// and has no choice or candidate around it.
std::string anthropic_answer(const std::string& text) {
  return Json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump();
}
// Nests two one-element arrays: {"candidates":[{"content":{"parts":[{"text":text}]}}]}.
std::string gemini_answer(const std::string& text) {
  return Json{{"candidates", {{{"content", {{"parts", {{{"text", text}}}}}}}}}}.dump();
}

// The OpenAI case leaves the switch and takes the final return, so the function has a value on
// every path. There is no default label, which lets a compiler with switch warnings point here
// when a provider is added.
LlmRoute vision_route(LlmProvider provider) {
  switch (provider) {
    case LlmProvider::Anthropic: return LlmRoute::anthropic_messages;
    case LlmProvider::Gemini: return LlmRoute::gemini_generate_content;
    case LlmProvider::OpenAi: break;
  }
  return LlmRoute::openai_chat_completions;
}

// Must choose the same wire format as vision_route for a given provider, because answer() queues
// this body on that route.
std::string answer_body(LlmProvider provider, const std::string& text) {
  switch (provider) {
    case LlmProvider::Anthropic: return anthropic_answer(text);
    case LlmProvider::Gemini: return gemini_answer(text);
    case LlmProvider::OpenAi: break;
  }
  return openai_answer(text);
}

// Runs each test body once per provider. A test resolves its sources, queues model replies with
// answer() and fail() in the order they are to be used, runs the analysis, and then reads what the
// two local servers received. The members depend on their declaration order: root is computed from
// home, and session from root.
class VisionRun : public ::testing::TestWithParam<LlmProvider> {
 protected:
  ostrel::test::TempHome home;
  // The canonical path has its symbolic links resolved, so paths built from root compare equal to
  // resolved ones even where the temporary directory is itself a link. The directory has to exist
  // at this point.
  fs::path root = fs::canonical(home.path());
  ostrel::test::LlmDouble llm;
  ostrel::test::HttpsImageDouble images;
  // This only names the session directory; SetUp creates it. The id is the same text the tests
  // pass as the result id and expect in the request header.
  ostrel::runtime::ToolSessionState session{.id = "session-7", .folder_name = "s7", .session_dir = root / "s7"};

  void SetUp() override {
    home.set_env("HOME", root.string());
    home.set_env("OSTREL_TEST_TIME_SCALE", "0.05");
    home.set_env("OSTREL_RESOURCE_DIR", (ostrel::test::source_dir() / "resources").string());
    // Sends the model calls to the loopback double instead of a real service.
    home.set_env("OSTREL_REGION_US_TESSMAR_DOMAIN", llm.base_url());
    home.set_env("LLM_API_KEY", "test-key");
    // The provider and the model come from the test parameter, which is how one test body
    // exercises all three request formats.
    home.set_env("LLM_MULTIMODAL_PROVIDER", std::string(ostrel::llm::provider_text(provider())));
    home.set_env("LLM_MULTIMODAL_MODEL", provider() == LlmProvider::Gemini      ? "gemini-vision"
                                         : provider() == LlmProvider::Anthropic ? "claude-vision"
                                                                                : "vision-model");
    // The image server speaks HTTPS on the loopback address, so a download needs both its
    // certificate authority and the loopback permission set on the next line. Without that
    // permission the fetch is refused before a request is made, as
    // PrivateAddressesAreRefusedOutsideTests shows.
    home.set_env("OSTREL_TEST_CA_FILE", images.ca_file());
    home.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1");
    fs::create_directories(session.session_dir);
  }

  LlmProvider provider() const { return GetParam(); }
  LlmRoute route() const { return vision_route(provider()); }
  // Queues a successful reply. It has to be called before the run that consumes it.
  void answer(const std::string& text) { llm.enqueue(route(), ostrel::test::json_response(answer_body(provider(), text))); }
  // The body is plain text rather than a provider's JSON error, so the run has to judge the
  // failure by the status and this text alone.
  void fail(int status, const std::string& body) {
    llm.enqueue(route(), ostrel::test::error_response(status, body, "text/plain"));
  }
  // Collects the bodies of all requests the double has seen on this route since the test began.
  // Counts therefore add up over several runs in one test.
  std::vector<std::string> model_bodies() const {
    std::vector<std::string> bodies;
    for (const auto& request : llm.requests_to(route())) bodies.push_back(request.body);
    return bodies;
  }

  // Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value.
  // After a failure the caller gets an empty list and the test is already marked as failed.
  std::vector<ResolvedAnalyzeImageItem> resolve(const std::vector<std::string>& sources, std::string_view mode = "auto") {
    auto items = resolve_analyze_image_items(session, mode, sources, "images.analyze");
    EXPECT_TRUE(items) << items.error();
    return items ? *items : std::vector<ResolvedAnalyzeImageItem>{};
  }
};

// Neither URL is served by the image double. The run still succeeds, since with remote images only
// the URLs themselves go to the model and nothing is fetched here.
TEST_P(VisionRun, RemoteImagesGoByUrlWithTheSessionAsResultId) {
  std::vector<std::string> urls = {images.url("/fig/one.png"), images.url("/fig/two.jpg")};
  auto items = resolve(urls);
  answer("Two charts.");

  auto result = run_image_analysis_with_resolved_items(session, "session-7", "compare them", items);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["analysis"], "Two charts.");
  EXPECT_EQ((*result)["images_analyzed"], 2);
  EXPECT_EQ((*result)["transport_strategy"], "direct");
  EXPECT_EQ((*result)["relay_used"], false);
  ASSERT_EQ((*result)["items"].size(), 2u);
  EXPECT_EQ((*result)["items"][0]["path_or_url"], urls[0]);
  // No content type was ever received, so image/jpeg can only come from the .jpg ending of the
  // URL.
  EXPECT_EQ((*result)["items"][1]["mime"], "image/jpeg");
  ASSERT_EQ((*result)["retry_trace"].size(), 1u);
  EXPECT_EQ((*result)["retry_trace"][0]["input_kind"], "url");
  // Both URLs share one host, and it is listed once and without its port.
  EXPECT_EQ((*result)["retry_trace"][0]["input_hosts"], Json::array({"127.0.0.1"}));

  auto requests = llm.requests_to(route());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("x-result-id"), "session-7");
  // Searching the raw body keeps the check independent of where each wire format places an image
  // URL.
  EXPECT_NE(requests[0].body.find(urls[1]), std::string::npos) << requests[0].body;
  EXPECT_TRUE(images.requests().empty()) << "nothing is downloaded while the provider fetches the URLs";
}

// The first attempt is mixed: the remote image goes as a URL and the session file as base64. The
// 400 reply speaks of a failed fetch, so the run downloads the remote image itself and sends the
// whole batch again with both images inline.
TEST_P(VisionRun, AUrlFetchFailureIsRetriedOnceWithEveryImageInline) {
  // The image must be served here because the retry downloads it.
  images.serve_image("/fig/one.png", kPng, "image/png");
  ostrel::test::write_text(session.session_dir / "plot.png", kLocalPng);
  auto items = resolve({images.url("/fig/one.png"), "@session/plot.png"});
  // The replies are used in queue order: the first attempt gets the 400 and the retry gets the
  // answer.
  fail(400, "failed to fetch image from url");
  answer("Now I see it.");

  auto result = run_image_analysis_with_resolved_items(session, "session-7", "describe", items);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["transport_strategy"], "inline");
  ASSERT_EQ((*result)["retry_trace"].size(), 2u);
  EXPECT_EQ((*result)["retry_trace"][0]["status"], "error");
  EXPECT_EQ((*result)["retry_trace"][0]["transport_strategy"], "mixed");
  EXPECT_EQ((*result)["retry_trace"][0]["provider_status"], "400 Bad Request");
  EXPECT_EQ((*result)["retry_trace"][1]["status"], "success");
  EXPECT_EQ((*result)["retry_trace"][1]["input_kind"], "inline");

  auto bodies = model_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_NE(bodies[0].find(images.url("/fig/one.png")), std::string::npos);
  EXPECT_EQ(bodies[1].find(images.url("/fig/one.png")), std::string::npos) << "the retry sends no URL";
  // Both images must be in the second body. The local one was already inline in the first attempt,
  // but the retry is a complete new request and has to carry it again.
  EXPECT_NE(bodies[1].find(ostrel::infra::base64_encode(kPng)), std::string::npos);
  EXPECT_NE(bodies[1].find(ostrel::infra::base64_encode(kLocalPng)), std::string::npos);
  // The exact place of an image is checked for one format only. Here the second content entry is
  // the first image, written as a data URL with its type and base64 bytes.
  if (provider() == LlmProvider::OpenAi) {
    Json content = Json::parse(bodies[1])["messages"][1]["content"];
    EXPECT_EQ(content[1]["image_url"]["url"], "data:image/png;base64," + ostrel::infra::base64_encode(kPng));
  }

  auto downloads = images.requests();
  // One download for two attempts and two images: the first attempt fetches nothing, and the local
  // image is read from disk.
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].header("user-agent"), "OstrelDesktop/1.0");
}

// When the inline retry fails too, the error describes the second failure (422, inline) and not
// the first (400), while the trace keeps both attempts.
TEST_P(VisionRun, ASecondFailureGivesTheWholeProviderErrorWithBothAttempts) {
  images.serve_image("/fig/one.png", kPng, "image/png");
  auto items = resolve({images.url("/fig/one.png")});
  fail(400, "failed to fetch image");
  fail(422, "Image could not be decoded");

  auto result = run_image_analysis_with_resolved_items(session, "session-7", "describe", items);
  ASSERT_FALSE(result);
  const std::string prefix = "IMAGE_ANALYSIS_PROVIDER_ERROR: ";
  // The error is a fixed prefix followed by a JSON object. The prefix has to be cut off before the
  // rest can be parsed.
  ASSERT_TRUE(result.error().starts_with(prefix)) << result.error();
  Json error = Json::parse(result.error().substr(prefix.size()));
  EXPECT_EQ(error["error_code"], "IMAGE_ANALYSIS_PROVIDER_ERROR");
  EXPECT_EQ(error["message"], "Image could not be decoded");
  EXPECT_EQ(error["provider_status"], "422 Unprocessable Entity");
  EXPECT_EQ(error["transport_strategy"], "inline");
  ASSERT_EQ(error["retry_trace"].size(), 2u);
  EXPECT_EQ(error["retry_trace"][1]["attempt"], 2);
  EXPECT_EQ(model_bodies().size(), 2u) << "never a third attempt";
}

// A retry needs both a remote image in the batch and a reply that reads as a fetch failure. The
// first half takes away the remote image, the second half the fetch failure.
TEST_P(VisionRun, FailuresThatAreNoRemoteFetchProblemAreNotRetried) {
  ostrel::test::write_text(session.session_dir / "plot.png", kLocalPng);
  auto local = resolve({"@session/plot.png"});
  // Nearly the same text triggers the retry in the tests above. Here every image is already
  // inline, so sending the batch again would change nothing.
  fail(400, "failed to fetch image");
  auto local_result = run_image_analysis_with_resolved_items(session, "session-7", "", local);
  ASSERT_FALSE(local_result);
  EXPECT_NE(local_result.error().find(R"("transport_strategy":"inline")"), std::string::npos) << local_result.error();
  EXPECT_EQ(model_bodies().size(), 1u) << "a batch without remote images is not retried";

  auto remote = resolve({images.url("/fig/limited.png")});
  // The model call tries a 429 three times on its own, so three replies are queued. The text
  // mentions image_url, yet a rate limit must not be taken for a URL that could not be fetched.
  for (int i = 0; i < 3; ++i) fail(429, "rate limit: image_url quota");
  auto limited = run_image_analysis_with_resolved_items(session, "session-7", "", remote);
  ASSERT_FALSE(limited);
  EXPECT_NE(limited.error().find(R"("error_code":"IMAGE_ANALYSIS_RETRYABLE_ERROR")"), std::string::npos)
      << limited.error();
  // The count covers the whole test: one request from the local run plus three from the
  // rate-limited run make four.
  EXPECT_EQ(model_bodies().size(), 4u) << "the model call's own three attempts, no retry here";
  EXPECT_TRUE(images.requests().empty());
}

// Only one model reply is queued because the second request is never sent. The download comes
// first, and its 404 becomes the plain error text, without the provider prefix and without the 400
// that led to the retry.
TEST_P(VisionRun, ADownloadFailureOfTheRetryIsTheRunsError) {
  images.serve_status("/fig/gone.png", 404, "no");
  auto items = resolve({images.url("/fig/gone.png")});
  fail(400, "unable to fetch the image url");
  auto result = run_image_analysis_with_resolved_items(session, "session-7", "", items);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to download remote image '" + images.url("/fig/gone.png") + "': HTTP 404 Not Found");
}

// The provider's text becomes the suffix of each test name. It has to be unique and made of
// letters, digits or underscores, or GoogleTest rejects the suite.
INSTANTIATE_TEST_SUITE_P(WireFormats, VisionRun,
                         ::testing::Values(LlmProvider::OpenAi, LlmProvider::Anthropic, LlmProvider::Gemini),
                         [](const auto& info) { return std::string(ostrel::llm::provider_text(info.param)); });

// Source checks and resolution need no model.
class AnalyzeSources : public ::testing::Test {
 protected:
  ostrel::test::TempHome home;
  fs::path root = fs::canonical(home.path());
  ostrel::runtime::ToolSessionState session{.id = "s", .folder_name = "s", .session_dir = root / "s"};

  void SetUp() override {
    home.set_env("HOME", root.string());
    ostrel::test::write_text(session.session_dir / "plots" / "a.png", kLocalPng);
    // Every test starts with this one remote asset registered, so the asset counts below include
    // it.
    session.image_assets["@image:abc"] =
        build_session_image_asset_with_metadata("remote", "https://img.example/abc.png", "image/png",
                                                {.image_ref = "@image:abc"});
  }
  // The test clock is set through a free function and outlives the fixture. Resetting it after
  // each test keeps a pinned time from reaching the next one.
  void TearDown() override { ostrel::infra::set_clock_for_tests({}); }
};

// Each row is resolved against the same session. An empty error text means the list must resolve
// to as many items as it has sources; otherwise the error must match exactly. The rows that
// succeed stand last, since the assets they register remain in the session.
TEST_F(AnalyzeSources, SourceListsAndModesGiveItemsOrTheFirstFailingCheck) {
  const std::string only_refs = "images.analyze only accepts @image:* refs or HTTPS URLs.";
  const std::string ref_mode = "images.analyze with mode=ref only accepts @image:* references.";
  struct Case {
    std::vector<std::string> sources;
    std::string mode;
    std::string error;  // empty: resolves
  };
  // Rows with several faults fix the order of the checks. Four sources that include an empty one,
  // a repeat and an http URL report only the limit of three. Repeats are compared after trimming,
  // so " @image:abc " equals "@image:abc". The mode is looked at late: "fancy" is rejected for a
  // plain path but passes for a registered image ref, and @session/ paths are accepted even in ref
  // mode.
  const Case cases[] = {
      {{}, "auto", "At least one image is required"},
      {{"", "@image:abc", "@image:abc", "http://x/a.png"}, "auto",
       "images.analyze supports at most 3 images per call. Split into sequential batches and retry."},
      {{" @image:abc ", "@image:abc"}, "auto",
       "images.analyze does not allow duplicate image sources in the same batch. Remove repeated refs/URLs and retry."},
      {{"@image:abc", "\t"}, "auto", "Image source cannot be empty"},
      {{"@image:abc", "http://x/a.png"}, "auto", "URL must be HTTPS: http://x/a.png"},
      {{"https://img.example/a...png"}, "auto",
       "Image URL appears truncated (contains '...'). Use the full signed URL or returned @image ref from the fetch "
       "result and retry."},
      {{"/tmp/a...png"}, "auto", only_refs},
      {{"/tmp/a.png"}, "auto", only_refs},
      {{"/tmp/a.png"}, "local", only_refs},
      {{"/tmp/a.png"}, "url", "URL must be HTTPS: /tmp/a.png"},
      {{"/tmp/a.png"}, "ref", ref_mode},
      {{"/tmp/a.png"}, "fancy", "Invalid mode: fancy"},
      {{"https://img.example/b.png"}, "local", only_refs},
      {{"https://img.example/b.png"}, "ref", ref_mode},
      {{"@upload:u1"}, "auto",
       "images.analyze does not accept @upload: refs. Use images.inspect first to obtain an @image:* ref, then pass "
       "that to analyze."},
      {{"@image:missing"}, "auto", "IMAGE_REF_NOT_FOUND: @image:missing"},
      {{"@session/plots/a.png"}, "ref", ""},
      {{"@image:abc"}, "fancy", ""},
      {{"https://img.example/b.png"}, "url", ""},
      {{"https://img.example/b.png", "@image:abc", "@session/plots/a.png"}, "auto", ""},
  };
  for (const auto& c : cases) {
    // A snapshot of the registered assets, taken for each row so that assets left by earlier rows
    // do not disturb the comparison.
    auto before = session.image_assets;
    auto items = resolve_analyze_image_items(session, c.mode, c.sources, "images.analyze");
    // Calling front() on an empty list is undefined, so the row without sources gets a fixed
    // label.
    std::string label = c.mode + " " + (c.sources.empty() ? std::string("[]") : c.sources.front());
    if (c.error.empty()) {
      ASSERT_TRUE(items) << label << ": " << items.error();
      EXPECT_EQ(items->size(), c.sources.size()) << label;
    } else {
      ASSERT_FALSE(items) << label;
      EXPECT_EQ(items.error(), c.error) << label;
      // A rejected list adds no asset in these rows. That is no general rollback: the next test
      // shows an earlier new source staying registered when a later one fails.
      EXPECT_EQ(session.image_assets, before) << label;
    }
  }
}

// Checks a session file and a URL side by side. The file keeps its original path as the analysis
// source, while its prepared item points to the preview path under /images/. The URL loses its
// surrounding spaces and serves as both analysis and original source.
TEST_F(AnalyzeSources, ResolvedItemsCarryTheirAssetAndPreparedItem) {
  auto items = resolve_analyze_image_items(session, "auto", {"@session/plots/a.png", " https://img.example/b.png "},
                                           "images.analyze");
  ASSERT_TRUE(items) << items.error();
  const auto& local = (*items)[0];
  EXPECT_EQ(local.asset.source_type, "local");
  EXPECT_EQ(local.analysis_source, (session.session_dir / "plots" / "a.png").string());
  EXPECT_EQ(local.prepared_item.path_or_url, local.asset.preview_source.path_or_url);
  EXPECT_TRUE(local.prepared_item.path_or_url.find("/images/") != std::string::npos);
  const auto& remote = (*items)[1];
  EXPECT_EQ(remote.analysis_source, "https://img.example/b.png");
  EXPECT_EQ(remote.original_source, "https://img.example/b.png");
  EXPECT_EQ(remote.prepared_item.source_type, "remote");
  // The seeded asset plus one for each of the two sources.
  EXPECT_EQ(session.image_assets.size(), 3u);

  // The sources are handled in order. c.png is registered before the missing ref fails the call,
  // and it is not taken back, so the count goes from three to four.
  auto later_fails = resolve_analyze_image_items(session, "auto", {"https://img.example/c.png", "@image:missing"},
                                                 "images.analyze");
  ASSERT_FALSE(later_fails);
  EXPECT_EQ(session.image_assets.size(), 4u) << "the asset of the earlier source stays";
}

// The clock is pinned so that the remaining lifetime is exact. With 600 seconds left the signed
// URL is used; with 3 seconds left the original relay address is used, so a link about to expire
// is not handed on.
TEST_F(AnalyzeSources, ASignedUrlIsUsedOnlyWhileItHasMoreThanFiveSecondsLeft) {
  auto now = ostrel::infra::SystemTime(std::chrono::seconds(1'800'000'000));
  ostrel::infra::set_clock_for_tests([now] { return now; });
  // Stores an asset under the same ref on every call, replacing the previous one, and returns the
  // source chosen for analysis, or an empty string if resolving failed.
  auto relayed = [&](std::chrono::seconds left, std::string original) {
    SessionImageAsset asset = build_session_image_asset_with_metadata("remote", std::move(original), "image/png",
                                                                      {.image_ref = "@image:relayed"});
    asset.latest_signed_url = "https://signed.example/fig.png?sign=1";
    // The expiry is stored as RFC 3339 text, so the code under test has to parse it before
    // comparing it with the clock.
    asset.expires_at = ostrel::infra::format_rfc3339(now + left);
    session.image_assets["@image:relayed"] = asset;
    auto items = resolve_analyze_image_items(session, "auto", {"@image:relayed"}, "images.analyze");
    EXPECT_TRUE(items) << items.error();
    return items ? (*items)[0].analysis_source : std::string();
  };
  EXPECT_EQ(relayed(std::chrono::minutes(10), "relay://objects/fig"), "https://signed.example/fig.png?sign=1");
  EXPECT_EQ(relayed(std::chrono::seconds(3), "relay://objects/fig"), "relay://objects/fig");
  EXPECT_EQ(relayed(std::chrono::minutes(10), "https://img.example/fig.png"), "https://img.example/fig.png")
      << "an HTTPS original wins over a fresh signed URL";
}

// The strategy follows from the items: files only give inline, remote images only give direct, and
// one of each gives mixed. The three files hold the same bytes but have different paths, so they
// do not count as duplicates.
TEST_F(AnalyzeSources, BatchesAreInlineDirectOrMixed) {
  ostrel::test::write_text(session.session_dir / "plots" / "b.png", kLocalPng);
  ostrel::test::write_text(session.session_dir / "plots" / "c.png", kLocalPng);
  auto locals = resolve_analyze_image_items(session, "auto",
                                            {"@session/plots/a.png", "@session/plots/b.png", "@session/plots/c.png"},
                                            "images.analyze");
  ASSERT_TRUE(locals);
  auto inline_batch = prepare_vision_batch(*locals, false);
  ASSERT_TRUE(inline_batch) << inline_batch.error();
  EXPECT_EQ(inline_batch->transport_strategy, "inline");
  // An inline input has an empty URL and carries its data as base64. A direct input, checked
  // below, is the reverse: it has the URL and no data.
  EXPECT_EQ(inline_batch->inputs[0],
            (ostrel::llm::VisionInput{"", "image/png", ostrel::infra::base64_encode(kLocalPng)}));

  auto remotes = resolve_analyze_image_items(session, "auto", {"@image:abc", "https://img.example/d.webp"},
                                             "images.analyze");
  ASSERT_TRUE(remotes);
  auto direct = prepare_vision_batch(*remotes, false);
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->transport_strategy, "direct");
  EXPECT_EQ(direct->inputs[1], (ostrel::llm::VisionInput{"https://img.example/d.webp", "image/webp", std::nullopt}));

  auto both = resolve_analyze_image_items(session, "auto", {"@image:abc", "@session/plots/a.png"}, "images.analyze");
  ASSERT_TRUE(both);
  EXPECT_EQ(prepare_vision_batch(*both, false)->transport_strategy, "mixed");

  // Removes the copy in the session's images directory and leaves the file under plots in place.
  // Preparation then fails, which shows that the bytes are read from the copy. Only the file name
  // is taken from the preview path, because that path is not used as a location on disk here.
  fs::remove(session.session_dir / "images" / fs::path((*both)[1].prepared_item.path_or_url).filename());
  auto unreadable = prepare_vision_batch(*both, false);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "Failed to read local image '" + (*both)[1].prepared_item.path_or_url +
                                    "': File not found: " + (*both)[1].prepared_item.path_or_url);
}

// Downloads from the HTTPS double, one asset at a time.
class RemoteImageDownload : public ::testing::Test {
 protected:
  ostrel::test::TempHome home;
  ostrel::test::HttpsImageDouble images;

  // These tests need no model and no session, since a download takes just an asset. The
  // certificate file and the loopback permission are enough.
  void SetUp() override {
    home.set_env("OSTREL_TEST_CA_FILE", images.ca_file());
    home.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "1");
  }
  // Without a type the asset is built with the URL alone, which lets a test see what the response
  // header or the URL ending contributes.
  SessionImageAsset asset(const std::string& path, std::optional<std::string> mime = std::nullopt) {
    return build_session_image_asset_with_metadata("remote", images.url(path), std::move(mime));
  }
};

// The type comes from the first source that offers an image type: the response header, then the
// asset, then the ending of the URL. The bytes are not consulted: /c has a PNG signature and is
// still refused.
TEST_F(RemoteImageDownload, TheContentTypeThenTheAssetThenTheUrlNameTheType) {
  // Outer spaces are trimmed but the parameter stays, so the result is "image/webp; q=1". The
  // header also wins over the .bin ending.
  images.serve_image("/a.bin", kPng, " image/webp; q=1 ");
  images.serve_image("/b.png", kPng, "text/html");
  images.serve_image("/c", kPng, "text/html");
  // The bare prefix "image/" is accepted as it stands.
  images.serve_image("/d", kPng, "image/");
  // The control character at the end makes the header unusable, so the type falls back to the .gif
  // ending.
  images.serve_image("/e.gif", kPng, "image/png\x7f");
  struct Case {
    std::string path;
    std::optional<std::string> asset_mime;
    std::optional<std::string> mime;  // none: refused
  };
  // /b.png appears twice with the same text/html header. With image/bmp on the asset the result is
  // image/bmp, and with no asset type the .png ending decides.
  const Case cases[] = {
      {"/a.bin", std::nullopt, "image/webp; q=1"},
      {"/b.png", "image/bmp", "image/bmp"},
      {"/b.png", std::nullopt, "image/png"},
      {"/c", std::nullopt, std::nullopt},
      {"/d", std::nullopt, "image/"},
      {"/e.gif", std::nullopt, "image/gif"},
  };
  for (const auto& c : cases) {
    auto input = fetch_remote_image_bytes(asset(c.path, c.asset_mime));
    if (!c.mime) {
      ASSERT_FALSE(input) << c.path;
      EXPECT_EQ(input.error(), "Remote image '" + images.url(c.path) + "' did not expose a supported image MIME type");
      continue;
    }
    ASSERT_TRUE(input) << c.path << ": " << input.error();
    EXPECT_EQ(input->mime_type, c.mime) << c.path;
    EXPECT_EQ(input->base64_data, ostrel::infra::base64_encode(kPng));
    // A downloaded image is an inline input, so the URL stays empty.
    EXPECT_EQ(input->url, "");
  }
  for (const auto& request : images.requests()) EXPECT_EQ(request.header("user-agent"), "OstrelDesktop/1.0");
}

TEST_F(RemoteImageDownload, EachFailureHasItsText) {
  images.serve_image("/empty.png", "", "image/png");
  // The body has 20,971,521 bytes, one more than 20 MiB, and so lies just past the limit.
  images.serve_image("/huge.png", std::string(20 * 1024 * 1024 + 1, 'x'), "image/png");
  // The server answers over HTTPS but redirects to plain HTTP. The download has to fail rather
  // than follow the redirect.
  images.server().handle("GET", "/to-http.png", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("http://127.0.0.1:1/a.png");
  });
  images.serve_status("/forbidden.png", 403);
  const std::string base = images.base_url();
  struct Case {
    std::string url;
    // Only the beginning is compared, because the redirect failure ends in a detail that the table
    // leaves open.
    std::string error_start;
  };
  const Case cases[] = {
      {base + "/empty.png", "Downloaded image is empty: " + base + "/empty.png"},
      {base + "/huge.png", "Failed to read remote image '" + base + "/huge.png': larger than 20 MiB"},
      {base + "/forbidden.png", "Failed to download remote image '" + base + "/forbidden.png': HTTP 403 Forbidden"},
      {base + "/to-http.png", "Failed to download remote image '" + base + "/to-http.png': "},
      {"http://127.0.0.1/a.png", "URL must be HTTPS: http://127.0.0.1/a.png"},
  };
  for (const auto& c : cases) {
    // Every asset is given a valid image type, so a missing type cannot be the reason for a
    // failure.
    auto input = fetch_remote_image_bytes(build_session_image_asset_with_metadata("remote", c.url, "image/png"));
    ASSERT_FALSE(input) << c.url;
    EXPECT_TRUE(input.error().starts_with(c.error_start)) << input.error();
  }
}

// The image is served and would download normally; an empty permission variable counts as off. The
// untouched request log shows that the address is checked before any HTTP request is sent.
TEST_F(RemoteImageDownload, PrivateAddressesAreRefusedOutsideTests) {
  images.serve_image("/a.png", kPng, "image/png");
  home.set_env("OSTREL_TEST_ALLOW_LOOPBACK_FETCH", "");
  auto input = fetch_remote_image_bytes(asset("/a.png"));
  ASSERT_FALSE(input);
  EXPECT_NE(input.error().find("resolves to 127.0.0.1, a loopback, private or link-local address"), std::string::npos)
      << input.error();
  EXPECT_TRUE(images.requests().empty());
}

TEST_F(RemoteImageDownload, AStopEndsAStalledDownloadAtOnce) {
  images.serve_stall("/slow.png");
  std::stop_source stop;
  // Starts with a text of its own, so a thread that never stored a result cannot pass for a
  // cancelled download.
  std::expected<ostrel::llm::VisionInput, std::string> result = std::unexpected("not run");
  // The fetch blocks until the server answers or a stop is requested, so it runs on a second
  // thread while the test thread requests the stop.
  std::thread download([&] { result = fetch_remote_image_bytes(asset("/slow.png"), stop.get_token()); });
  // Waits until the server has the request. A stop sent earlier would test a download that had not
  // begun.
  ASSERT_TRUE(images.server().wait_for_requests(1));
  stop.request_stop();
  // The join has to come before result is read. It makes the other thread's write visible, so no
  // lock is needed.
  download.join();
  ASSERT_FALSE(result);
  // Whether the head had arrived decides between the download and the read text.
  EXPECT_TRUE(result.error().starts_with("Failed to download remote image '" + images.url("/slow.png") + "': ") ||
              result.error().starts_with("Failed to read remote image '" + images.url("/slow.png") + "': "))
      << result.error();
  EXPECT_NE(result.error().find("request cancelled"), std::string::npos) << result.error();
}

}  // namespace
