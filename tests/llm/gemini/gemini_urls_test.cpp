// Gemini method URLs from plain and Vertex-style bases, and model ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "llm/gemini/gemini_urls.hpp"

namespace ostrel::llm {
namespace {

TEST(GeminiModelId, DecorationsAreStripped) {
  struct Case {
    std::string model;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {"models/gemini-2.5-flash", "gemini-2.5-flash"},
           {"  gemini-2.5-pro \n", "gemini-2.5-pro"},
           {"google/gemini-x", "gemini-x"},
           {"models/a/b", "a/b"},
           {"projects/p/locations/l/publishers/google/models/gemini-x", "gemini-x"},
           {"publishers/google/models/gemini-y", "gemini-y"},
           {"/vendor/gemini-z/", "gemini-z"},
           {"models/", "models"},
           {" / // ", ""},
           {"Models/x", "x"},  // prefixes are case-sensitive: only the last segment stays
       }) {
    EXPECT_EQ(normalize_gemini_model_id(c.model), c.expected) << c.model;
  }
}

struct UrlCase {
  std::string base;
  std::string model;
  std::string_view method;
  bool stream;
  std::string expected;
};

TEST(GeminiMethodUrl, PlainAndVertexBases) {
  for (const UrlCase& c : std::vector<UrlCase>{
           {"https://g.example/v1beta", "models/gemini-2.5-pro", kGeminiStreamMethod, true,
            "https://g.example/v1beta/models/gemini-2.5-pro:streamGenerateContent?alt=sse"},
           {"https://g.example/v1/projects/my-proj/locations/us-central1", "gemini-2.5-flash", kGeminiGenerateMethod,
            false,
            "https://g.example/v1/projects/my-proj/locations/us-central1/publishers/google/models/"
            "gemini-2.5-flash:generateContent"},
           {"https://g.example/v1/projects/p/locations/l/endpoints/openapi", "m", kGeminiGenerateMethod, false,
            "https://g.example/v1/projects/p/locations/l/publishers/google/models/m:generateContent"},
           {"https://g.example/v1/locations/l/x/projects/p", "m", kGeminiGenerateMethod, false,
            "https://g.example/v1/locations/l/x/projects/p/locations/l/publishers/google/models/m:generateContent"},
           {"https://g.example/v1beta/openai", "m", kGeminiEmbedMethod, false,
            "https://g.example/v1beta/models/m:batchEmbedContents"},
           {"https://g.example/v1beta/models/", "m", kGeminiGenerateMethod, false,
            "https://g.example/v1beta/models/m:generateContent"},
           {"https://g.example//v1beta//", "m", kGeminiGenerateMethod, false,
            "https://g.example/v1beta/models/m:generateContent"},
           {"http://u:p@127.0.0.1:8080/desktop/llm/v1?key=secret#frag", "m", kGeminiStreamMethod, true,
            "http://u:p@127.0.0.1:8080/desktop/llm/v1/models/m:streamGenerateContent?alt=sse"},
           {"http://127.0.0.1:8080/v1?key=secret", "m", kGeminiGenerateMethod, false,
            "http://127.0.0.1:8080/v1/models/m:generateContent"},
       }) {
    auto url = build_gemini_model_method_url(c.base, c.model, c.method, c.stream);
    ASSERT_TRUE(url.has_value()) << c.base << ": " << url.error();
    EXPECT_EQ(*url, c.expected) << c.base;
  }
}

TEST(GeminiMethodUrl, AModelIdCannotChangeTheQueryOrPath) {
  auto url = build_gemini_model_method_url("https://g.example/v1", "evil?alt=json#x y", kGeminiStreamMethod, true);
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(*url, "https://g.example/v1/models/evil%3falt=json%23x%20y:streamGenerateContent?alt=sse");
}

TEST(GeminiMethodUrl, RefusedBasesNameTheirFault) {
  struct Case {
    std::string base;
    std::string model;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"not a url", "m", "Invalid Gemini base URL 'not a url': "},
           {"https://g.example", "m", "Cannot derive Gemini generateContent URL from base URL 'https://g.example'"},
           {"https://g.example/", "m", "Cannot derive Gemini generateContent URL from base URL 'https://g.example/'"},
           {"https://g.example/v1", " /  ", "Gemini model name is empty"},
           {"https://g.example/v1/projects", "m", "Gemini base URL missing project segment: https://g.example/v1/projects"},
           {"https://g.example/v1/projects/p", "m",
            "Gemini base URL missing locations segment: https://g.example/v1/projects/p"},
           {"https://g.example/v1/projects/p/locations", "m",
            "Gemini base URL missing location value: https://g.example/v1/projects/p/locations"},
       }) {
    auto url = build_gemini_model_method_url(c.base, c.model, kGeminiGenerateMethod, false);
    ASSERT_FALSE(url.has_value()) << c.base;
    EXPECT_TRUE(url.error().starts_with(c.error)) << url.error();
  }
}

}  // namespace
}  // namespace ostrel::llm
