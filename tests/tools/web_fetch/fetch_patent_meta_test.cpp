/*
 * Resolves patent ids and numbers for fetched URLs against search results saved in a session. The
 * test writes one bundle of result rows where the resolver looks and one where it does not, then
 * resolves URLs against them. A matching row supplies its own id and number; without one, only an
 * id found in the URL remains.
 */
#include "tools/web_fetch/fetch_patent_meta.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::tools::tool_web_fetch {
namespace {

namespace fs = std::filesystem;

TEST(FetchPatentMeta, UrlIdThenBundleRowsDecide) {
  test::TempHome home;
  // Makes this host count as a patent site. The same /patent/ path on news.test yields nothing,
  // even for a number that a row holds.
  home.set_env("OSTREL_REGION_US_PATENT_SEARCH_HOST", "patents.example.test");
  runtime::SessionState session;
  session.session_dir = home.path() / "session";
  const fs::path search = session.session_dir / "downloads" / "quillop" / "search";
  test::write_text(search / "20250102T000000.000Z_b" / "results.ndjson",
                   R"({"url": "https://patents.example.test/patent/us9b1", "patent_id": "ID-9", "patent_number": "US9B1"})"
                   "\n"
                   R"({"url": "https://x.test/?patentId=ID-5", "patent_id": "id-5", "patent_number": "US5B2"})"
                   "\n"
                   R"({"url": "https://patents.example.test/patent/US7654321B1", "patent_number": "US 7,654,321 B1"})"
                   "\n");
  // Another root under downloads is never consulted.
  test::write_text(session.session_dir / "downloads/document-search/20260101T000000.000Z_c/results.ndjson",
                   R"({"url": "https://patents.example.test/patent/US8888888B1", "patent_id": "ID-8"})" "\n");

  struct Case {
    const char* url;
    ResolvedPatentMeta meta;
  };
  // The first URL says ID-5 but gets the row's spelling, id-5. The US7654321B1 row has no
  // patent_id, so the URL gives the id and the row the number.
  const Case cases[] = {
      {"https://x.test/?patentId=ID-5&x=1", {"id-5", "US5B2"}},
      {"HTTPS://PATENTS.EXAMPLE.TEST/patent/US9B1/", {"ID-9", "US9B1"}},
      {"https://patents.example.test/patent/US7654321B1", {"US7654321B1", "US 7,654,321 B1"}},
      {"https://patents.example.test/patent/US8888888B1", {"US8888888B1", std::nullopt}},
      {"https://x.test/?patentId=NOPE", {"NOPE", std::nullopt}},
      {"https://news.test/patent/us9b1", {std::nullopt, std::nullopt}},
      {"https://news.test/US9B1", {std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_fetch_patent_meta(session, c.url), c.meta) << c.url;
}

}  // namespace
}  // namespace ostrel::tools::tool_web_fetch
