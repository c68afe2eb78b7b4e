// Which failed posts the embedding and image-analysis calls try again.
#include <gtest/gtest.h>

#include "llm/transport/provider_error_classes.hpp"

namespace ostrel::llm {
namespace {

// Two independent classifiers read the same status and message, and each row gives the answer
// expected from both, so a row may be retryable for embeddings, for image analysis, for both or
// for neither. The second test fixes the exact error text built for a retryable image analysis
// failure.
TEST(ProviderErrorClasses, DecideRetriesForEmbeddingsAndImageAnalysis) {
  struct Case {
    std::string_view status;
    std::string_view message;
    bool embedding;
    bool multimodal;
  };
  // The odd statuses mark the edges of number reading. For embeddings "+500 x" and "  599\tx"
  // count as server errors, while "-500 x" and "99999 x" do not. The message can decide alone:
  // "99999 x" becomes retryable once it says "connection refused". Letter case does not matter, as
  // the NETWORK_ERROR and TIMED OUT rows show.
  const Case cases[] = {
      {"NETWORK_ERROR", "connection closed", true, false},
      {"network_error", "Rate limit reached", true, true},
      {"429 Too Many Requests", "", true, true},
      {"503 Service Unavailable", "", true, false},
      {"408 Request Timeout", "", true, false},
      {"400 Bad Request", "The request TIMED OUT upstream", true, false},
      {"400 Bad Request", "RESOURCE_EXHAUSTED", false, true},
      {"400 Bad Request", "insufficient_quota", false, true},
      {"+500 x", "", true, false},
      {"  599\tx", "", true, false},
      {"4290 x", "", false, true},
      {"99999 x", "", false, false},
      {"99999 x", "connection refused", true, false},
      {"-500 x", "", false, false},
      {"401 Unauthorized", "invalid api key", false, false},
      {"", "", false, false},
      {"418 TOO MANY REQUESTS-ish", "", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_embedding_retryable_error(c.status, c.message), c.embedding) << c.status << " / " << c.message;
    EXPECT_EQ(is_multimodal_retryable_error(c.status, c.message), c.multimodal) << c.status << " / " << c.message;
  }
}

TEST(ProviderErrorClasses, TheImageAnalysisErrorIsCompactSortedJson) {
  // The whole text is compared, so key order, spacing and the unescaped Chinese suggestion are all
  // part of what must stay the same.
  EXPECT_EQ(build_multimodal_retryable_error_text("429 Too Many Requests", "quota"),
            "IMAGE_ANALYSIS_RETRYABLE_ERROR: "
            R"({"error":"image_analysis_retryable","message":"quota","reason":"multimodal_quota_or_rate_limit",)"
            R"("retryable":true,"status":"429 Too Many Requests","suggestion":"稍后重试或更换多模态模型后重试"})");
  // Quotes and the line break are escaped inside the message, while the accented letter stays as
  // it is.
  EXPECT_NE(build_multimodal_retryable_error_text("429", "say \"é\"\n").find(R"("message":"say \"é\"\n")"),
            std::string::npos);
}

}  // namespace
}  // namespace ostrel::llm
