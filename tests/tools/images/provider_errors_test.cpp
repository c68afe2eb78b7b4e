/*
 * Checks how failure texts from the image model are taken apart, classified and written out again.
 * A text is parsed into code, message, status, reason and a retryable flag, and a second step
 * reads those parts to decide whether the model could not fetch an image URL. The same parsed
 * error then feeds the trace entry of each attempt and the final error text, where key order and
 * null values are compared exactly.
 */
#include "tools/images/provider_errors.hpp"

#include <gtest/gtest.h>

#include "infra/text/json.hpp"

namespace {

using namespace ostrel::tools::images;
using ostrel::infra::Json;

TEST(ProviderErrors, FailureTextsParseByTheThreeRulesAndTheFetchTestReadsThem) {
  // The message mentions image_url, but the retryable flag is true, so this must not count as a
  // fetch failure.
  const std::string retryable =
      R"(IMAGE_ANALYSIS_RETRYABLE_ERROR: {"error":"image_analysis_retryable","message":"image_url rate limit",)"
      R"("reason":"multimodal_quota_or_rate_limit","retryable":true,"status":"429 Too Many Requests","suggestion":"x"})";
  // The JSON after the colon has no message field, so the whole text becomes the message. The part
  // before the colon is taken as the code, status included, and the status field stays empty.
  const std::string json_body = R"(Image analysis API error 400 Bad Request: {"error":"bad image url"})";
  struct Case {
    std::string text;
    ImageAnalysisProviderError parsed;
    bool fetch_error;
  };
  // Without a JSON object the known prefix is split instead: what stands between it and the colon
  // is the status, the rest is the message. A bare "X:" before other text is not split like that.
  // A 404 counts as a fetch failure when the message speaks of an image, in any case, so "resource
  // missing" does not. The reason is searched as well, and the string "true" does not set the
  // flag.
  const Case cases[] = {
      {retryable,
       {"IMAGE_ANALYSIS_RETRYABLE_ERROR", "image_url rate limit", "429 Too Many Requests",
        "multimodal_quota_or_rate_limit", true},
       false},
      {"Image analysis API error 400 Bad Request: upstream refused",
       {std::string(kProviderErrorCode), "upstream refused", "400 Bad Request", std::nullopt, false},
       false},
      {json_body, {"Image analysis API error 400 Bad Request", json_body, std::nullopt, std::nullopt, false}, true},
      {"Image analysis API error network_error: connection refused",
       {std::string(kProviderErrorCode), "connection refused", "network_error", std::nullopt, false},
       false},
      {"Image analysis API error: unknown failure",
       {std::string(kProviderErrorCode), "Image analysis API error: unknown failure", std::nullopt, std::nullopt,
        false},
       false},
      {"  ", {std::string(kProviderErrorCode), "", std::nullopt, std::nullopt, false}, false},
      {"X: [1,2]", {"X", "X: [1,2]", std::nullopt, std::nullopt, false}, false},
      {": {\"message\": \"Failed to fetch image\"}",
       {std::string(kProviderErrorCode), "Failed to fetch image", std::nullopt, std::nullopt, false},
       true},
      {"TIMEOUT: upstream took too long",
       {std::string(kProviderErrorCode), "TIMEOUT: upstream took too long", std::nullopt, std::nullopt, false},
       false},
      {"Image analysis API error 404 Not Found: resource missing",
       {std::string(kProviderErrorCode), "resource missing", "404 Not Found", std::nullopt, false},
       false},
      {"Image analysis API error 404 Not Found: Image missing",
       {std::string(kProviderErrorCode), "Image missing", "404 Not Found", std::nullopt, false},
       true},
      {"Image analysis API error 42: image gone",
       {std::string(kProviderErrorCode), "image gone", "42", std::nullopt, false},
       false},
      {R"(E: {"message": "no", "reason": "Unable to FETCH", "retryable": "true"})",
       {"E", "no", std::nullopt, "Unable to FETCH", false},
       true},
  };
  for (const auto& c : cases) {
    ImageAnalysisProviderError parsed = parse_image_analysis_provider_error(c.text);
    // Prints the parsed code and message on failure, because the table's input alone would not
    // show which rule was applied.
    EXPECT_EQ(parsed, c.parsed) << c.text << " -> " << parsed.code << " | " << parsed.message;
    EXPECT_EQ(is_image_url_fetch_error(parsed), c.fetch_error) << c.text;
  }

  // The same message counted as a fetch failure in the table above; the flag is the only thing
  // that turns the answer round.
  ImageAnalysisProviderError marked{std::string(kProviderErrorCode), "Failed to fetch image", std::nullopt,
                                    std::nullopt, true};
  EXPECT_FALSE(is_image_url_fetch_error(marked)) << "a retryable failure is never a fetch failure";
}

TEST(ProviderErrors, TraceEntriesNameHostsOnceAndTheKindOfInputs) {
  // One inline image, three URLs on two hosts and one string that is no URL. All five count as
  // images, but a host is listed once, in order of first appearance, and the last entry adds none.
  PreparedVisionBatch mixed{{{"", "image/png", "AAAA"},
                             {"https://img.example/a.png", std::nullopt, std::nullopt},
                             {"https://cdn.example/b.png", std::nullopt, std::nullopt},
                             {"https://img.example/c.png", std::nullopt, std::nullopt},
                             {"not a url", std::nullopt, std::nullopt}},
                            "mixed"};
  ImageAnalysisProviderError error{std::string(kProviderErrorCode), "failed to fetch", std::nullopt, std::nullopt,
                                   false};
  // Compared as text so that the key order and the null provider_status are pinned too; a missing
  // status is written out, not left out.
  EXPECT_EQ(ostrel::infra::json_dump(build_image_analysis_retry_trace_entry(1, mixed, "error", error)),
            R"({"attempt":1,"image_count":5,"input_hosts":["img.example","cdn.example"],"input_kind":"mixed",)"
            R"("provider_message":"failed to fetch","provider_status":null,"relay_used":false,"status":"error",)"
            R"("transport_strategy":"mixed"})");

  // Inline data has no host, so input_hosts is an empty array rather than absent. The provider
  // fields, by contrast, appear only when an error is passed.
  PreparedVisionBatch inline_only{{{"", "image/png", "AAAA"}}, "inline"};
  Json inline_entry = build_image_analysis_retry_trace_entry(2, inline_only, "success", std::nullopt);
  EXPECT_EQ(inline_entry["input_kind"], "inline");
  EXPECT_EQ(inline_entry["input_hosts"], Json::array());
  EXPECT_FALSE(inline_entry.contains("provider_message"));
  // A batch with no items has nothing inline, so its kind falls to "url".
  EXPECT_EQ(build_image_analysis_retry_trace_entry(1, PreparedVisionBatch{{}, "direct"}, "error", std::nullopt)["input_kind"],
            "url");
}

TEST(ProviderErrors, TheErrorTextIsCompactJsonWithSortedKeys) {
  ImageAnalysisProviderError error{std::string(kProviderErrorCode), "Image missing", "404 Not Found", std::nullopt,
                                   false};
  Json trace = Json::array({Json{{"attempt", 1}}});
  // The code stands both before the colon and inside the JSON, so the text can be read by its
  // prefix or by its body. In the sorted keys retry_trace comes before retryable because the
  // underscore sorts below lower-case letters.
  EXPECT_EQ(build_image_analysis_provider_error_text(error, "inline", trace),
            R"(IMAGE_ANALYSIS_PROVIDER_ERROR: {"error_code":"IMAGE_ANALYSIS_PROVIDER_ERROR","message":"Image missing",)"
            R"("provider_status":"404 Not Found","reason":null,"retry_trace":[{"attempt":1}],"retryable":false,)"
            R"("transport_strategy":"inline"})");
}

}  // namespace
