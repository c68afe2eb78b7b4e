// The materialisation of a patent or paper fetch, from JSON-like rows: the
// files in the shared cache and the session, their sidecars, the registered
// figures, the manifest and the summary.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "documents/document_fetch_runtime.hpp"
#include "documents/registry.hpp"
#include "infra/hashing.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::documents {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using runtime::ToolSessionState;

// The helper returns a value, so it can use only EXPECT checks; ASSERT needs a function that
// returns nothing.
std::string gzip_document(std::string_view bytes) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The number serves as key, URL ending and patent number, so the identities of a row agree. Images
// are set whatever success says, which lets a test build a failed row that still carries figures.
DocumentFetchItem patent(std::string number, std::string markdown, bool success = true,
                         std::vector<Json> images = {}) {
  return {.key = number,
          .url = "https://patents.example.test/" + number,
          .source = "patent",
          .markdown = std::move(markdown),
          .images = std::move(images),
          .message = success ? "ok" : "not found",
          .key_type = "pn",
          .patent_number = number,
          .success = success};
}

class DocumentFetchMaterialize : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, and both session and cache read
  // home.path(), so home must stay first.
  test::TempHome home;
  ToolSessionState session = session_named("s1");
  // The cache lies under the home and not under a session directory, so sessions made in one test
  // share it.
  fs::path cache = home.path() / "Documents" / "Ostrel" / "cache" / "document-fetch" / "docs";

  // Each id gets its own session directory, which keeps the downloads of two sessions apart.
  ToolSessionState session_named(const std::string& id) {
    return {.id = id, .folder_name = id, .session_dir = home.path() / "sessions" / id};
  }
  static fs::path fetched_dir(const ToolSessionState& s) { return s.session_dir / "downloads" / "document-fetch"; }

  // Runs the whole materialisation for some rows. The session is passed by reference because the
  // call registers figures in its image_assets.
  std::expected<Json, std::string> fetch(ToolSessionState& s, const std::vector<DocumentFetchItem>& rows,
                                         bool images = false, std::vector<std::string> keys = {}) {
    // By default the requested keys are those of the rows, so both counts agree. A test passes its
    // own keys when it wants them to differ.
    if (keys.empty())
      for (const auto& row : rows) keys.push_back(row.key);
    return materialize_document_fetch_result(
        s, {.tool_name = "mcp_patents__fetch", .key_type = "pn", .requested_keys = keys, .include_images = images},
        rows);
  }
};

TEST(DocumentFetchImages, UrlsComeFromObjectElementsOnly) {
  // The bare string is ignored although it is a usable URL. An image_url that is present but not a
  // string, here 7, also blocks the url next to it, so never.png must not appear. Blanks are
  // trimmed and an empty URL is dropped.
  const std::vector<Json> images{Json("https://img.test/bare.png"),
                                 Json{{"image_url", "  https://img.test/a.png  "}},
                                 Json{{"url", "https://img.test/b.png"}},
                                 Json{{"image_url", 7}, {"url", "https://img.test/never.png"}},
                                 Json{{"url", ""}}};
  EXPECT_EQ(document_fetch_image_urls(images),
            (std::vector<std::string>{"https://img.test/a.png", "https://img.test/b.png"}));
  EXPECT_EQ(document_fetch_image_urls({Json{{"url", "https://x/1.png"}}, Json{{"url", "https://x/1.png"}}}).size(), 2u)
      << "duplicates kept";
}

TEST(DocumentFetchImages, RequestStateOfACall) {
  struct Case {
    bool requested;
    std::uint64_t successes, with_images, requested_but_empty;
    const char* state;
  } cases[] = {
      {true, 0, 2, 0, "not_requested"},        // every row failed, failures had figures
      {true, 2, 1, 1, "partial"},              // one success with figures, one without
      {true, 2, 2, 0, "returned"},             // figures on every success
      {true, 1, 0, 1, "requested_but_empty"},  // no figures anywhere
      {false, 1, 1, 0, "returned"},            // figures without asking
      {false, 1, 0, 0, "not_requested"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(document_fetch_image_request_state(c.requested, c.successes, c.with_images, c.requested_but_empty),
              c.state)
        << c.requested << c.successes << c.with_images << c.requested_but_empty;
}

TEST_F(DocumentFetchMaterialize, NoRowsGiveAnEmptyManifestAndZeroCounts) {
  // Both rounds use the same session, so the second one also has to replace the manifest that the
  // first one left.
  for (bool images : {false, true}) {
    auto summary = fetch(session, {}, images, {"US1", "US2", "US3"});
    ASSERT_TRUE(summary) << summary.error();
    const fs::path manifest = fetched_dir(session) / "index.json";
    // The shared cache directory is made even when there is nothing to put into it.
    EXPECT_TRUE(fs::is_directory(cache));
    EXPECT_EQ(Json::parse(test::read_text(manifest))["items"], Json::array());
    // The whole object is compared, so a summary member that is added, lost or renamed fails here.
    // The call is a success because no row failed, and total counts the three keys although no row
    // came back.
    const Json expected{{"success", true},
                        {"tool_name", "mcp_patents__fetch"},
                        {"key_type", "pn"},
                        {"requested_keys", {"US1", "US2", "US3"}},
                        {"images_requested", images},
                        {"image_request_state", "not_requested"},
                        {"total", 3},
                        {"success_count", 0},
                        {"failed_count", 0},
                        {"fetched_count", 0},
                        {"cache_hit_count", 0},
                        {"rows_with_images", 0},
                        {"rows_requested_but_empty", 0},
                        {"total_image_count", 0},
                        {"first_image_url", nullptr},
                        {"first_image_ref", nullptr},
                        {"manifest_path", manifest.string()},
                        {"results", Json::array()}};
    EXPECT_EQ(*summary, expected);
  }
  // The total is the larger of the two counts: 3 keys with no rows gave 3 above, and 4 rows with 1
  // key give 4 here.
  auto more_rows = fetch(session, {patent("US1", "a"), patent("US2", "b"), patent("US3", "c"), patent("US4", "d")},
                         false, {"US1"});
  ASSERT_TRUE(more_rows) << more_rows.error();
  EXPECT_EQ((*more_rows)["total"], 4) << "more rows than keys";
}

TEST_F(DocumentFetchMaterialize, MixedCallReportsEachRowAndRegistersEveryFigure) {
  // This first call puts US2B1 into the shared cache and the session, so the mixed call below
  // finds it there.
  ASSERT_TRUE(fetch(session, {patent("US2B1", "# Cached\n\nold text\n")}));
  const std::vector<Json> figures{Json{{"url", "https://img.test/f1.png"}}, Json{{"image_url", "https://img.test/f2"}}};
  // One call brings a new document, a cached one and a failed one, and only the failed row has
  // figures.
  auto summary = fetch(session,
                       {patent("US1A1", "# Claims\n\n## One\nbody\n"), patent("US2B1", "ignored: cached"),
                        patent("US3C1", "", false, figures)},
                       true);
  ASSERT_TRUE(summary) << summary.error();
  const fs::path dir = fetched_dir(session);
  const fs::path manifest = dir / "index.json";

  // A single failed row makes the summary's success false, while the call itself still returns a
  // value and not an error.
  EXPECT_EQ((*summary)["success"], false);
  EXPECT_EQ((*summary)["image_request_state"], "partial") << "the failed row's figures count";
  // US1A1 and US2B1 are the two rows that were asked for figures and had none; both figures of the
  // call belong to US3C1.
  for (auto [key, value] : {std::pair{"success_count", 2}, {"failed_count", 1}, {"fetched_count", 1},
                            {"cache_hit_count", 1}, {"rows_with_images", 1}, {"rows_requested_but_empty", 2},
                            {"total_image_count", 2}, {"total", 3}})
    EXPECT_EQ((*summary)[key], value) << key;
  EXPECT_EQ((*summary)["first_image_url"], "https://img.test/f1.png");
  // A reference is built from the lowercased document name and the figure's position counted from
  // 1, so US3C1 gives us3c1_1 and us3c1_2.
  EXPECT_EQ((*summary)["first_image_ref"], "@image:us3c1_1");
  EXPECT_FALSE(summary->dump().contains("ignored: cached")) << "no markdown in the summary";

  const Json& rows = (*summary)["results"];
  ASSERT_EQ(rows.size(), 3u);
  const std::string fetched_text = "# Claims\n\n## One\nbody\n";
  // The full row of a fetched document. Ids that the row did not bring are null and not left out,
  // and the hash and size describe the text on disk.
  const Json fetched{{"input_key", "US1A1"},
                     {"input_key_type", "pn"},
                     {"url", "https://patents.example.test/US1A1"},
                     {"patent_id", nullptr},
                     {"paper_id", nullptr},
                     {"patent_number", "US1A1"},
                     {"canonical_url", "https://patents.example.test/US1A1"},
                     {"source_identity", "pn:US1A1"},
                     {"source_kind", "patent"},
                     {"source", "patent"},
                     {"status", "fetched"},
                     {"message", "ok"},
                     {"session_file_path", (dir / "US1A1.md").string()},
                     {"global_cache_path", (cache / "US1A1.md").string()},
                     {"cache_status", "fetched"},
                     {"sha256", infra::sha256_hex(fetched_text)},
                     {"size_bytes", fetched_text.size()},
                     {"manifest_path", manifest.string()},
                     {"images_requested", true},
                     {"image_state", "requested_but_empty"},
                     {"image_count", 0},
                     {"images_count", 0},
                     {"image_urls", Json::array()},
                     {"first_image_url", nullptr},
                     {"image_refs", Json::array()},
                     {"first_image_ref", nullptr}};
  EXPECT_EQ(rows[0], fetched);
  EXPECT_EQ(rows[1]["status"], "cache_hit");
  EXPECT_EQ(rows[1]["sha256"], infra::sha256_hex("# Cached\n\nold text\n")) << "the cached text, not the row's";
  EXPECT_EQ(rows[2]["status"], "failed");
  // The failed row has null for whatever would describe a file, so a reader need not look at its
  // status to tell that there is none.
  for (auto key : {"session_file_path", "global_cache_path", "cache_status", "sha256", "size_bytes"})
    EXPECT_TRUE(rows[2][key].is_null()) << key;
  // The figures of a row are handled apart from its document: the text failed, yet both figures
  // are returned and get references.
  EXPECT_EQ(rows[2]["image_state"], "returned");
  EXPECT_EQ(rows[2]["image_refs"], Json({"@image:us3c1_1", "@image:us3c1_2"}));
  EXPECT_FALSE(fs::exists(dir / "US3C1.md"));

  // The second figure's URL ends in f2 without a file extension and is registered all the same.
  ASSERT_TRUE(session.image_assets.contains("@image:us3c1_2"));
  const auto& asset = session.image_assets.at("@image:us3c1_1");
  EXPECT_EQ(asset.original_source, "https://img.test/f1.png");
  EXPECT_EQ(asset.mime, "image/png");
  EXPECT_EQ(asset.manifest_item_id, "US3C1");

  // A cache hit counts as a success and is listed. The failed US3C1 is left out of the manifest,
  // although its figures were registered.
  const Json items = Json::parse(test::read_text(manifest))["items"];
  ASSERT_EQ(items.size(), 2u) << "this call's successes only";
  EXPECT_EQ(items[0]["id"], "US1A1");
  // How this call got the file, and where the manifest lies, belong to the summary rows and are
  // not stored in the manifest.
  EXPECT_FALSE(items[0].contains("cache_status"));
  EXPECT_FALSE(items[0].contains("manifest_path"));
  EXPECT_EQ(items[1]["id"], "US2B1");

  // The cached file and the session copy each have a sidecar of their own, found from the path of
  // the document.
  for (const auto& file : {cache / "US1A1.md", dir / "US1A1.md"}) {
    auto sidecar = registry::load_metadata(file);
    ASSERT_TRUE(sidecar) << sidecar.error();
    // The four lines are the title, the blank line, the second heading and the body; the final
    // newline does not start a fifth.
    EXPECT_EQ(sidecar->line_count, 4u);
    EXPECT_EQ(sidecar->patent_number, "US1A1");
    EXPECT_EQ(sidecar->canonical_url_candidates.size(), 2u);
    EXPECT_TRUE(sidecar->sections.contains("One"));
  }
}

TEST_F(DocumentFetchMaterialize, SecondSessionGetsAnIndependentCopyOfTheCachedDocument) {
  ASSERT_TRUE(fetch(session, {patent("EP1", "first text\n")}));
  auto other = session_named("s2");
  // The text in this row must be ignored, because the shared cache already holds EP1 from the
  // first session.
  auto summary = fetch(other, {patent("EP1", "newer text\n")});
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ((*summary)["results"][0]["status"], "cache_hit");
  EXPECT_EQ((*summary)["cache_hit_count"], 1);
  EXPECT_EQ((*summary)["results"][0]["sha256"], infra::sha256_hex("first text\n"));
  EXPECT_EQ(test::read_text(fetched_dir(other) / "EP1.md"), "first text\n");

  // The session file has to be a real copy. With a link to the cache file, this edit would show up
  // in the cache.
  test::write_text(fetched_dir(other) / "EP1.md", "edited in s2\n");
  EXPECT_EQ(test::read_text(cache / "EP1.md"), "first text\n") << "an edit in one session stays there";
  EXPECT_EQ(test::read_text(fetched_dir(session) / "EP1.md"), "first text\n");

  // A session file that exists is kept, and described, even against the cache.
  auto again = fetch(other, {patent("EP1", "whatever")});
  ASSERT_TRUE(again);
  // The hash is that of the edited file: the session file comes before the cache, and the cache
  // before the text of the row.
  EXPECT_EQ((*again)["results"][0]["sha256"], infra::sha256_hex("edited in s2\n"));
}

TEST_F(DocumentFetchMaterialize, ADecodingFailureEndsTheCallAndKeepsEarlierFiles) {
  // The compress flag is what sends a row's markdown through base64 and gzip decoding; patent
  // leaves it unset.
  auto compressed = [](std::string number, std::string markdown) {
    auto row = patent(std::move(number), std::move(markdown));
    row.compress = true;
    return row;
  };
  const auto good = [&](std::string number) {
    return compressed(number, infra::base64_encode(gzip_document("# " + number + "\n")));
  };
  // The bad row stands in the middle, with good rows on both sides, so the checks can tell files
  // written before the failure from files that must not exist after it.
  auto result = fetch(session, {good("US1"), good("US2"), compressed("US3", "not base64!"), good("US4"), good("US5")});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("base64 decode failed: ")) << result.error();
  const fs::path dir = fetched_dir(session);
  EXPECT_EQ(test::read_text(dir / "US1.md"), "# US1\n");
  // A finished row already has its sidecar, so rows are completed one by one and not rolled back
  // when a later one fails.
  EXPECT_TRUE(fs::exists(dir / "US2.meta.json"));
  EXPECT_FALSE(fs::exists(cache / "US3.md"));
  EXPECT_FALSE(fs::exists(cache / "US4.md")) << "nothing after the failing row";
  // The manifest is written after the rows, so a call that ends early leaves none.
  EXPECT_FALSE(fs::exists(dir / "index.json"));

  // With its cache file present the same row is a cache hit and never decoded.
  test::write_text(cache / "US3.md", "cached\n");
  auto retried = fetch(session, {compressed("US3", "not base64!")});
  ASSERT_TRUE(retried) << retried.error();
  // The undecodable text does no harm here, because a row's markdown is decoded only when neither
  // file supplies the document.
  EXPECT_EQ((*retried)["results"][0]["status"], "cache_hit");
}

TEST_F(DocumentFetchMaterialize, TwoRowsWithOneStemShareTheirFiles) {
  // US9 and us-9 lead to the same file name. The second row therefore finds the file that the
  // first one has just written and reports its text, and "twice" is not stored anywhere.
  auto summary = fetch(session, {patent("US9", "once\n"), patent("us-9", "twice\n")});
  ASSERT_TRUE(summary) << summary.error();
  const Json& rows = (*summary)["results"];
  EXPECT_EQ(rows[0]["status"], "fetched");
  EXPECT_EQ(rows[1]["status"], "cache_hit");
  EXPECT_EQ(rows[0]["session_file_path"], rows[1]["session_file_path"]);
  EXPECT_EQ(rows[1]["sha256"], infra::sha256_hex("once\n"));
}

TEST_F(DocumentFetchMaterialize, SizesCountBytes) {
  const std::string text = "abcdefgh€€";  // ten characters, two of three bytes
  auto summary = fetch(session, {patent("US7", text)});
  ASSERT_TRUE(summary) << summary.error();
  // Eight ASCII letters and two euro signs of three bytes each make 8 + 6 = 14 bytes.
  EXPECT_EQ((*summary)["results"][0]["size_bytes"], 14);
  auto sidecar = registry::load_metadata(fetched_dir(session) / "US7.md");
  ASSERT_TRUE(sidecar);
  EXPECT_EQ(sidecar->file_size, 14u);
  // Despite its name, char_count holds bytes as well: 14 and not 10.
  EXPECT_EQ(sidecar->char_count, 14u);
  // Text without a final newline still counts as one line.
  EXPECT_EQ(sidecar->line_count, 1u);
}

TEST_F(DocumentFetchMaterialize, AnEmptyDocumentNeverEntersTheSharedCache) {
  // A blank and a newline make two bytes, but the document counts as empty because nothing except
  // white space is in it.
  auto summary = fetch(session, {patent("US5", " \n")});
  ASSERT_TRUE(summary) << summary.error();
  const Json& row = (*summary)["results"][0];
  EXPECT_EQ(row["status"], "fetched");
  EXPECT_EQ(row["cache_status"], "fetched");
  // The status says fetched, so the null path is the sign that no shared copy was made. The
  // session still gets the file and its sidecar.
  EXPECT_TRUE(row["global_cache_path"].is_null());
  EXPECT_FALSE(fs::exists(cache / "US5.md"));
  EXPECT_EQ(test::read_text(fetched_dir(session) / "US5.md"), " \n");
  EXPECT_TRUE(fs::exists(fetched_dir(session) / "US5.meta.json"));

  // A second session is needed here, since the first one keeps its blank US5.md and would go on
  // using it. As the cache was not filled, the real text can still enter it.
  auto other = session_named("s2");
  auto later = fetch(other, {patent("US5", "real text\n")});
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ((*later)["results"][0]["status"], "fetched");
  EXPECT_EQ(test::read_text(cache / "US5.md"), "real text\n");

  // A zero-byte cache file left by an earlier version counts as absent.
  test::write_text(cache / "US6.md", "");
  // The row's text replaces the empty cache file, where a check for mere existence would have
  // handed out an empty document.
  auto replaced = fetch(other, {patent("US6", "text\n")});
  ASSERT_TRUE(replaced);
  EXPECT_EQ((*replaced)["results"][0]["status"], "fetched");
  EXPECT_EQ(test::read_text(cache / "US6.md"), "text\n");
}

TEST_F(DocumentFetchMaterialize, ASecondFetchRefreshesFigureAssetsInPlace) {
  // The two calls bring the same document with a different figure in first position, so both
  // figures get the reference @image:us8_1.
  ASSERT_TRUE(fetch(session, {patent("US8", "x\n", true, {Json{{"url", "https://img.test/old.png"}}})}, true));
  auto again = fetch(session, {patent("US8", "x\n", true, {Json{{"url", "https://img.test/new.gif"}}})}, true);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["image_request_state"], "returned");
  // The asset is replaced under its reference and not added beside the old one. Source and type
  // both follow the new URL, although the document itself is on disk by then.
  ASSERT_EQ(session.image_assets.size(), 1u);
  const auto& asset = session.image_assets.at("@image:us8_1");
  EXPECT_EQ(asset.original_source, "https://img.test/new.gif");
  EXPECT_EQ(asset.mime, "image/gif");
}

TEST_F(DocumentFetchMaterialize, ASessionFileThatIsNotUtf8EndsTheCall) {
  // The byte 0xff cannot occur in UTF-8. The file is planted in the cache, so it is used in place
  // of the row's valid text.
  test::write_text(cache / "US4.md", "\xff\xfe bad");
  auto result = fetch(session, {patent("US4", "ignored")});
  ASSERT_FALSE(result);
  // The bad text fails the whole call and is not reported as one failed row, so no manifest is
  // written.
  EXPECT_FALSE(fs::exists(fetched_dir(session) / "index.json"));
}

}  // namespace
}  // namespace ostrel::documents
