/*
 * Tests how an image source given as text becomes an asset in the session's map. Local files are
 * copied into the session's images folder and referenced by path hash and content fingerprint,
 * remote URLs are referenced by URL hash, and figures of fetched documents by document id and
 * figure number. The first tests pin the pieces that references are built from. The fixture then
 * supplies a session with a two-document manifest, against which resolving, error texts and saving
 * are checked. State builds up within a test, so the order of its calls matters.
 */
#include "tools/images/image_assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "infra/hashing.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_access.hpp"
#include "runtime/session_images.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::tools::images;
using ostrel::runtime::SessionImageAsset;
using ostrel::runtime::SessionState;
using ostrel::test::read_text;
using ostrel::test::write_text;

// SetUp puts this host into the environment, and the manifest text there spells it out again, so
// the two have to stay equal.
constexpr const char* kImageHost = "figures.example";

// The literal values pin the algorithm, because this hash becomes part of image references and
// staged file names: a different function would give known sources new references.
TEST(ImageRefParts, HashOfTheTrimmedSourceWithForwardSlashes) {
  EXPECT_EQ(hash_image_ref_source(""), "811c9dc5");
  EXPECT_EQ(hash_image_ref_source("a"), "e40c292c");
  EXPECT_EQ(hash_image_ref_source("foobar"), "bf9cf968");
  // Trimming removes the outer space and newline and the backslash turns into a slash, so both
  // calls hash "a/b".
  EXPECT_EQ(hash_image_ref_source(" a\\b\n"), hash_image_ref_source("a/b"));
  EXPECT_NE(hash_image_ref_source("a/b"), hash_image_ref_source("a/c"));
}

TEST(ImageRefParts, LabelsAndSlugs) {
  struct Case {
    std::string source;
    const char* label;
    const char* slug;
  };
  // The label is the last path segment without query or final extension; percent escapes stay as
  // they are, and a leading dot does not start an extension. The slug lowercases it, turns runs of
  // other characters into one underscore and drops underscores at the ends: Bild%20Eins gives
  // bild_20eins, and Übersicht__Diagramm loses its Ü and gives bersicht_diagramm. An empty
  // segment, invalid UTF-8 or a slug with nothing left falls back to "image".
  const Case cases[] = {
      {" https://host/fig/FIG-1.png?sig=a ", "FIG-1", "fig_1"},
      {"https://host/fig/Bild%20Eins.png", "Bild%20Eins", "bild_20eins"},
      {"/data/archive.tar.gz", "archive.tar", "archive_tar"},
      {"/home/me/.hidden", ".hidden", "hidden"},
      {"shots/", "image", "image"},
      {"", "image", "image"},
      {"/tmp/\xff\xfe.png", "image", "image"},
      {"/tmp/!!!.png", "!!!", "image"},
      {"/tmp/Übersicht__Diagramm.png", "Übersicht__Diagramm", "bersicht_diagramm"},
  };
  for (const auto& c : cases) {
    std::string label = image_ref_label_from_source(c.source);
    EXPECT_EQ(label, c.label) << c.source;
    EXPECT_EQ(slugify_image_ref_component(label), c.slug) << c.source;
  }
  EXPECT_EQ(slugify_image_ref_component("US123B2"), "us123b2");
  EXPECT_EQ(slugify_image_ref_component("漢字"), "image");
}

TEST(ImageRefParts, AssetBuiltWithoutAReferenceGetsOneFromItsSource) {
  auto asset = build_session_image_asset_with_metadata("remote", " https://host/p/Chart.png ", "image/png");
  // The reference is slug, 1 and source hash joined by underscores. The hash is that of the
  // trimmed URL, although the preview source below keeps its spaces.
  EXPECT_EQ(asset.image_ref, "@image:chart_1_" + hash_image_ref_source("https://host/p/Chart.png"));
  EXPECT_EQ(asset.origin_kind, "");
  EXPECT_EQ(asset.preferred_transport, "direct");
  EXPECT_EQ(asset.preview_source, (ostrel::runtime::ImagePreviewSourceRecord{"remote", " https://host/p/Chart.png ",
                                                                             "image/png"}));
  // Holds only if all three optionals are empty, since a single set one makes the condition true.
  EXPECT_FALSE(asset.manifest_item_id || asset.image_ordinal || asset.provenance);
}

// A session folder with a document-fetch manifest of two documents.
class SessionImageAssets : public ::testing::Test {
 protected:
  ostrel::test::TempHome home;
  // Canonical form removes symlinks from the temporary path, so expected path strings built from
  // root have one spelling. It reads home, which therefore has to be declared before it.
  fs::path root = fs::canonical(home.path());
  SessionState state = make_state();
  // Refers to the same object as state: assets registered through session are what
  // persist_session_runtime_state(state) writes out later.
  ostrel::runtime::ToolSessionState& session = state;
  fs::path manifest = root / "session" / "downloads" / "document-fetch" / "index.json";

  static SessionState make_state() {
    SessionState s;
    s.id = "s1";
    s.folder_name = "session";
    return s;
  }

  void SetUp() override {
    // Makes "~" mean root, so that "~/session/..." leads into the session folder.
    home.set_env("HOME", root.string());
    home.set_env("OSTREL_REGION_US_IMAGE_HOST", kImageHost);
    state.session_dir = root / "session";
    fs::create_directories(state.session_dir);
    // DOC-A lists three references but two URLs. References and URLs are paired by position, which
    // leaves @image:doc_a_fig3 without a URL for the not-found case.
    write_text(manifest, R"({"items": [
      {"id": "DOC-A", "image_urls": ["https://figures.example/a/1.png?signature=one",
                                     "https://figures.example/a/2.png?signature=two"],
       "image_refs": ["@image:doc_a_fig1", "@image:doc_a_fig2", "@image:doc_a_fig3"]},
      {"id": "US123B2", "image_urls": ["https://figures.example/us/1.png"], "image_refs": ["@image:us_fig"]}
    ], "updated_at": "2026-01-01T00:00:00+00:00"})");
  }

  // The bytes need not be a real image: for these paths the type follows from the extension, and
  // the content matters just for the fingerprint.
  fs::path write_image(const fs::path& path, const std::string& bytes) {
    write_text(path, bytes);
    return path;
  }

  // Passing the error code makes a missing images folder yield an empty list instead of an
  // exception. The names are sorted because directory iteration has no fixed order.
  std::vector<std::string> staged_files() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(state.session_dir / "images", ec))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The first 16 hex digits of the SHA-256, which is the length used in references and staged names.
std::string fingerprint_of(const std::string& bytes) { return ostrel::infra::sha256_hex(bytes).substr(0, 16); }

TEST_F(SessionImageAssets, ALocalFileIsStagedOncePerContentUnderAFingerprintedName) {
  fs::path shot = write_image(root / "Desktop" / "My Shot!.png", "png-bytes-1");
  std::string path = shot.string();
  std::string hash = hash_image_ref_source(path);
  // The space becomes an underscore and the trailing "!" vanishes, giving My_Shot. The path hash
  // and the content fingerprint follow, so neither a file of the same name elsewhere nor an edited
  // file overwrites this copy.
  std::string staged_name = "My_Shot-" + hash + "-" + fingerprint_of("png-bytes-1") + ".png";

  auto first = resolve_or_register_image_asset(session, " " + path + " ", "auto");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->image_ref, "@image:my_shot_1_" + hash + "_" + fingerprint_of("png-bytes-1"));
  EXPECT_EQ(first->source_type, "local");
  EXPECT_EQ(first->original_source, path);
  EXPECT_EQ(first->origin_kind, "");
  EXPECT_EQ(first->mime, "image/png");
  EXPECT_EQ(first->preview_source,
            (ostrel::runtime::ImagePreviewSourceRecord{"local", (state.session_dir / "images" / staged_name).string(),
                                                       "image/png"}));
  EXPECT_EQ(read_text(state.session_dir / "images" / staged_name), "png-bytes-1");

  // Same path and same bytes, now without padding and in another mode, must give an equal asset
  // and reuse the staged copy.
  auto again = resolve_or_register_image_asset(session, path, "local");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(staged_files(), std::vector<std::string>{staged_name}) << "one copy, no temporary left behind";

  // New bytes under the same path change the fingerprint but not the path hash, so a second
  // reference and a second copy appear beside the first.
  write_image(shot, "png-bytes-2");
  auto changed = resolve_or_register_image_asset(session, path, "auto");
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_NE(changed->image_ref, first->image_ref);
  EXPECT_EQ(staged_files().size(), 2u);
  EXPECT_EQ(session.image_assets.size(), 2u) << "the earlier asset stays";

  // Name and bytes equal those of the changed file, so the fingerprints match and the folder alone
  // makes the difference.
  fs::path twin = write_image(root / "Other" / "My Shot!.png", "png-bytes-2");
  auto other_folder = resolve_or_register_image_asset(session, twin.string(), "auto");
  ASSERT_TRUE(other_folder) << other_folder.error();
  EXPECT_NE(other_folder->image_ref, changed->image_ref) << "the path's hash tells them apart";

  // By now the file on the desktop holds other bytes. The prepared item and the upload path point
  // at the staged copy, which still has the content that the reference was made from.
  auto prepared = build_prepared_item_from_asset(*first);
  EXPECT_EQ(prepared.path_or_url, first->preview_source.path_or_url);
  EXPECT_EQ(prepared.source_type, "local");
  EXPECT_TRUE(prepared.previewable);
  EXPECT_EQ(ostrel::runtime::local_asset_upload_source_path(*first), prepared.path_or_url);
}

TEST_F(SessionImageAssets, HandlesTildePathsAndExtensionlessFilesResolveToStagedCopies) {
  write_image(state.session_dir / "plots" / "curve.png", "curve");
  // A handle starting with @ is resolved before the mode is looked at, so even an unknown mode
  // does no harm here.
  auto by_handle = resolve_or_register_image_asset(session, "@session/plots/curve.png", "no such mode");
  ASSERT_TRUE(by_handle) << by_handle.error();
  EXPECT_EQ(by_handle->original_source, (state.session_dir / "plots" / "curve.png").string());
  // Handle and tilde path lead to the same absolute path and the same bytes, hence to the same
  // reference.
  auto by_path = resolve_or_register_image_asset(session, "~/session/plots/curve.png", "local");
  ASSERT_TRUE(by_path) << by_path.error();
  EXPECT_EQ(by_path->image_ref, by_handle->image_ref);

  // Without an extension the type has to come from the caller: image/jpeg adds .jpg to the staged
  // name, and no type leaves the name bare.
  fs::path bare = write_image(root / "chart", "jpeg");
  std::string prefix = "chart-" + hash_image_ref_source(bare.string()) + "-" + fingerprint_of("jpeg");
  auto typed = ensure_registered_local_image_asset(session, bare.string(), "image/jpeg");
  ASSERT_TRUE(typed) << typed.error();
  EXPECT_EQ(fs::path(typed->preview_source.path_or_url).filename(), prefix + ".jpg");
  // Registering again under the same reference replaces the stored preview and type, so the
  // image/jpeg from the first call is gone afterwards.
  auto untyped = ensure_registered_local_image_asset(session, bare.string(), std::nullopt);
  ASSERT_TRUE(untyped) << untyped.error();
  EXPECT_EQ(untyped->image_ref, typed->image_ref) << "the reference follows path and content only";
  EXPECT_EQ(fs::path(untyped->preview_source.path_or_url).filename(), prefix);
  EXPECT_EQ(session.image_assets.at(typed->image_ref).mime, std::nullopt) << "the preview and type are refreshed";
  EXPECT_EQ(session.image_assets.at(typed->image_ref).original_source, bare.string());
}

TEST_F(SessionImageAssets, RemoteUrlsAreRegisteredOncePerUrl) {
  std::string url = "https://host/fig/FIG-1.png?sig=a";
  auto first = resolve_or_register_image_asset(session, "  " + url + "\t", "auto");
  ASSERT_TRUE(first) << first.error();
  // Slug fig_1, then 1, then the hash of the whole trimmed URL. Unlike a local file's reference,
  // it carries no content fingerprint.
  EXPECT_EQ(first->image_ref, "@image:fig_1_1_" + hash_image_ref_source(url));
  EXPECT_EQ(first->source_type, "remote");
  EXPECT_EQ(first->original_source, url);
  EXPECT_EQ(first->origin_kind, "user_remote");
  EXPECT_EQ(first->source_provider, std::nullopt);
  EXPECT_EQ(first->mime, "image/png");

  auto again = resolve_or_register_image_asset(session, url, "url");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  // The query takes part in the hash, so sig=a and sig=b are two assets.
  auto other_query = resolve_or_register_image_asset(session, "https://host/fig/FIG-1.png?sig=b", "auto");
  ASSERT_TRUE(other_query);
  EXPECT_NE(other_query->image_ref, first->image_ref);

  // This URL is not in the manifest; its host alone marks it as fetched. The host is compared
  // without regard to case.
  auto on_image_host = resolve_or_register_image_asset(session, "https://FIGURES.Example/x/plot.webp", "auto");
  ASSERT_TRUE(on_image_host) << on_image_host.error();
  EXPECT_EQ(on_image_host->origin_kind, "fetch_remote");
  EXPECT_EQ(on_image_host->source_provider, "quillop");
  auto suffix_host = resolve_or_register_image_asset(session, "https://cdn.figures.example/x/plot.webp", "auto");
  ASSERT_TRUE(suffix_host);
  EXPECT_EQ(suffix_host->origin_kind, "user_remote") << "the whole host must match";
  EXPECT_FALSE(ostrel::runtime::local_asset_upload_source_path(*first).empty());
  EXPECT_EQ(build_prepared_item_from_asset(*first).path_or_url, url);
}

TEST_F(SessionImageAssets, FiguresOfFetchedDocumentsKeepTheirReferenceAcrossNewUrls) {
  // The reference is the slug of the document id plus the ordinal counted from one, so ordinal 0
  // gives us123b2_1. It holds no hash of the URL, which is why a later URL for the same figure
  // updates the entry instead of adding one.
  auto first = upsert_document_fetch_image_asset(session, "US123B2", 0, "https://figures.example/us/1.png?sign=a",
                                                 "image/png");
  EXPECT_EQ(first.image_ref, "@image:us123b2_1");
  EXPECT_EQ(first.manifest_item_id, "US123B2");
  EXPECT_EQ(first.image_ordinal, 0u);
  // Filled in by hand, so that the next upsert can show that it replaces source, type and preview
  // but keeps these two fields.
  session.image_assets.at(first.image_ref).latest_signed_url = "https://figures.example/us/1.png?sign=signed";
  session.image_assets.at(first.image_ref).expires_at = "2026-01-01T00:00:00+00:00";

  auto second = upsert_document_fetch_image_asset(session, "US123B2", 0, "https://figures.example/us/1.gif", "image/gif");
  EXPECT_EQ(second.image_ref, "@image:us123b2_1");
  EXPECT_EQ(second.original_source, "https://figures.example/us/1.gif");
  EXPECT_EQ(second.mime, "image/gif");
  EXPECT_EQ(second.preview_source.path_or_url, "https://figures.example/us/1.gif");
  EXPECT_EQ(second.latest_signed_url, "https://figures.example/us/1.png?sign=signed");
  EXPECT_EQ(second.expires_at, "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(session.image_assets.size(), 1u);

  // The figure number is the ordinal plus one; a plain addition would wrap to 0 for this value.
  auto last = upsert_document_fetch_image_asset(session, "US123B2", UINT64_MAX, "https://figures.example/us/9.png",
                                                std::nullopt);
  EXPECT_EQ(last.image_ref, "@image:us123b2_18446744073709551615") << "the figure number saturates";
}

TEST_F(SessionImageAssets, ManifestReferencesAndUrlsResolveToTheManifestsFigures) {
  // @image:doc_a_fig2 stands at index 1, so it takes the second URL. The new reference comes from
  // the id and the number: DOC-A becomes doc_a, and 1 + 1 gives doc_a_2.
  auto by_ref = resolve_or_register_image_asset(session, "@image:doc_a_fig2", "ref");
  ASSERT_TRUE(by_ref) << by_ref.error();
  EXPECT_EQ(by_ref->image_ref, "@image:doc_a_2") << "the figure's own reference, not the one asked for";
  EXPECT_EQ(by_ref->original_source, "https://figures.example/a/2.png?signature=two");
  EXPECT_EQ(by_ref->image_ordinal, 1u);

  // The query differs from the manifest's entry and the figure is still found, so the match does
  // not depend on the query.
  auto by_url = resolve_or_register_image_asset(session, "https://figures.example/a/1.png?signature=forged", "url");
  ASSERT_TRUE(by_url) << by_url.error();
  EXPECT_EQ(by_url->image_ref, "@image:doc_a_1");
  EXPECT_EQ(by_url->original_source, "https://figures.example/a/1.png?signature=one")
      << "the manifest's copy of the URL is stored";
  EXPECT_EQ(by_url->origin_kind, "fetch_remote");

  // The manifest has no such reference. It is found because the call before stored the asset under
  // it, and the unknown mode does not matter for an @image: reference.
  auto stored = resolve_or_register_image_asset(session, "@image:doc_a_1", "whatever");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, *by_url);

  auto no_url = resolve_or_register_image_asset(session, "@image:doc_a_fig3", "auto");
  ASSERT_FALSE(no_url);
  EXPECT_EQ(no_url.error(), "IMAGE_REF_NOT_FOUND: @image:doc_a_fig3");
}

TEST_F(SessionImageAssets, BadSourcesGiveTheirTextsAndLeaveTheMapAsItWas) {
  fs::path folder = root / "folder.png";
  fs::create_directories(folder);
  fs::path svg = write_image(root / "drawing.svg", "<svg/>");
  fs::path odd = write_image(root / "\xff\xfe.png", "odd");
  std::string odd_text = ostrel::infra::path_text(odd);
  // One asset is registered first, so that comparing with the copy notices a lost or altered entry
  // as well as an added one.
  ASSERT_TRUE(resolve_or_register_image_asset(session, "https://host/keep.png", "auto"));
  auto before = session.image_assets;

  struct Case {
    std::string source;
    std::string mode;
    std::string error;
  };
  const Case cases[] = {
      {"  \n", "auto", "Image source cannot be empty"},
      {"@image:unknown", "bogus", "IMAGE_REF_NOT_FOUND: @image:unknown"},
      {"ftp://x/a.png", "auto", "File not found: ftp://x/a.png"},
      {"http://host/a.png", "auto", "URL must be HTTPS: http://host/a.png"},
      {"http://host/a.png", "url", "URL must be HTTPS: http://host/a.png"},
      {"/tmp/a.png", "url", "URL must be HTTPS: /tmp/a.png"},
      {"http://host/a.png", "ref",
       "Unsupported image ref: http://host/a.png. Use @image:* or any readable file handle such as @session/... or "
       "@upload:* with mode=ref."},
      {"/tmp/a.png", "Auto", "Invalid mode: Auto"},
      {folder.string(), "auto", "Not a file: " + folder.string()},
      {svg.string(), "local", "Unsupported image type: " + svg.string()},
      {odd.string(), "auto",
       "Failed to open image '" + odd_text + "' for fingerprinting: No such file or directory"},
  };
  for (const auto& c : cases) {
    auto result = resolve_or_register_image_asset(session, c.source, c.mode);
    ASSERT_FALSE(result) << c.source;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(session.image_assets, before) << c.source;
  }

  auto unknown_handle = resolve_or_register_image_asset(session, "@nowhere/a.png", "auto");
  ASSERT_FALSE(unknown_handle);
  EXPECT_NE(unknown_handle.error().find("@nowhere"), std::string::npos) << unknown_handle.error();

  // Called directly, this function does not give the "Not a file" answer seen above; the folder
  // fails when its bytes are read for the fingerprint.
  auto read_fails = ensure_registered_local_image_asset(session, folder.string(), "image/png");
  ASSERT_FALSE(read_fails);
  EXPECT_EQ(read_fails.error(), "Failed to fingerprint image '" + folder.string() + "': Is a directory");

  fs::path shot = write_image(root / "shot.png", "png");
  // A plain file in the place of the images folder makes staging fail. The map must stay unchanged
  // even then, so an asset may be entered only once its copy exists. The message is not pinned,
  // merely required.
  write_text(state.session_dir / "images", "a file where the staging folder belongs");
  auto no_staging = resolve_or_register_image_asset(session, shot.string(), "auto");
  ASSERT_FALSE(no_staging);
  EXPECT_FALSE(no_staging.error().empty());
  EXPECT_EQ(session.image_assets, before);
}

TEST_F(SessionImageAssets, ABrokenManifestIsReportedForReferencesAndUrls) {
  write_text(manifest, "{not json");
  auto by_ref = resolve_or_register_image_asset(session, "@image:doc_a_fig1", "auto");
  ASSERT_FALSE(by_ref);
  EXPECT_TRUE(by_ref.error().starts_with("Invalid document-fetch image manifest at " + manifest.string() + ": "))
      << by_ref.error();
  // Valid JSON of the wrong shape: items is an object where an array is needed. A URL on the image
  // host consults the manifest too, so it reports the same kind of error as a reference.
  write_text(manifest, R"({"items": {"id": "DOC-A"}})");
  auto by_url = resolve_or_register_image_asset(session, "https://figures.example/a/1.png", "auto");
  ASSERT_FALSE(by_url);
  EXPECT_EQ(by_url.error(), "Invalid document-fetch image manifest at " + manifest.string() + ": missing items array");
  EXPECT_TRUE(session.image_assets.empty());

  fs::remove(manifest);
  auto missing = resolve_or_register_image_asset(session, "@image:doc_a_fig1", "auto");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "IMAGE_REF_NOT_FOUND: @image:doc_a_fig1") << "no manifest is no error here";
}

TEST_F(SessionImageAssets, AssetsSurviveASaveAndReloadOfTheRuntimeFile) {
  fs::path shot = write_image(root / "shot.png", "png");
  ASSERT_TRUE(resolve_or_register_image_asset(session, shot.string(), "auto"));
  // The manifest's @image:us_fig is registered under its own figure reference, @image:us123b2_1,
  // which is checked in the saved file below.
  ASSERT_TRUE(resolve_or_register_image_asset(session, "@image:us_fig", "auto"));
  ASSERT_TRUE(ostrel::runtime::persist_session_runtime_state(state));

  fs::path file = state.session_dir / "session.runtime.json";
  auto reloaded = ostrel::runtime::read_session_runtime_state(file);
  ASSERT_TRUE(reloaded) << reloaded.error();
  EXPECT_EQ(reloaded->image_assets, ostrel::runtime::image_assets_to_vec(session.image_assets));

  // Parsed with the ordered type, because the test compares the sequence of keys in the file and
  // not just their presence.
  auto stored = ostrel::infra::ordered_json_parse(read_text(file));
  ASSERT_TRUE(stored);
  // Index 1 is the document figure both by order of registration and by sorted reference, since
  // "shot" comes before "us123b2".
  const auto& figure = (*stored)["image_assets"][1];
  std::vector<std::string> keys;
  for (const auto& [key, value] : figure.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"image_ref", "source_type", "original_source", "origin_kind",
                                            "source_provider", "preferred_transport", "manifest_item_id",
                                            "image_ordinal", "mime", "preview_source", "latest_signed_url",
                                            "expires_at", "relay_object_key"}));
  EXPECT_EQ(figure["image_ref"], "@image:us123b2_1");
  // An unset field is written as null rather than left out, so the key list above includes fields
  // that have no value.
  EXPECT_TRUE(figure["latest_signed_url"].is_null());
}

}  // namespace
