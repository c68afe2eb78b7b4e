/*
 * Exercises saving pasted images, previewing local images, listing a session's image assets and
 * reading an image as base64, on real files under a temporary home folder. The paste, preview and
 * asset tests share a fixture that points HOME at that folder, freezes the clock and holds a
 * session store, so paths and timestamps in results can be compared as exact strings. Sessions are
 * reached through the store: a test asks it for the session's folder, puts files there or calls
 * the function under test, then compares the result or error text. The reading tests need neither
 * store nor clock and use a smaller fixture.
 */
#include "runtime/session_images.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "infra/clock.hpp"
#include "infra/hashing.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_access.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::runtime;
using ostrel::infra::base64_encode;
using ostrel::test::read_text;

// Milliseconds since the epoch. The expected names and file prefixes below repeat this number as
// text, so the two must change together.
constexpr std::uint64_t kBatchTime = 1700000000123;

// A missing folder counts as 0, because a refused paste may leave no folder behind at all. The
// count covers direct entries of any kind and does not descend.
std::size_t files_in(const fs::path& dir) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

class SessionImages : public ::testing::Test {
 protected:
  ostrel::test::TempHome home;
  // Resolves symlinks in the temporary path so that expected strings match resolved ones. It must
  // be declared after home, since members are initialised in declaration order.
  fs::path h = fs::canonical(home.path());
  SessionStore store;

  void SetUp() override {
    home.set_env("HOME", h.string());
    ostrel::infra::set_clock_for_tests([] { return ostrel::infra::SystemTime(std::chrono::milliseconds(kBatchTime)); });
  }
  // The clock is set through a free function and not held by the fixture, so it is handed an empty
  // function here to keep the frozen time out of later tests.
  void TearDown() override { ostrel::infra::set_clock_for_tests({}); }

  // Takes the session folder from the store instead of spelling it out, so the tests do not depend
  // on how session folders are named.
  fs::path pasted_dir(const std::string& session) {
    return get_session_state(store, session).value().session_dir / "uploads" / "pasted";
  }
};

TEST_F(SessionImages, PastedImagesAreSavedWithTheirDisplayNames) {
  // Twelve bytes: eight of signature and four of text, which is the size expected in the JSON at
  // the end of the test.
  std::string png = "\x89PNG\r\n\x1a\nfake";
  std::string jpg = "\xff\xd8\xff\xe0jpeg";
  std::string encoded = base64_encode(png);
  // Twelve bytes encode to 16 characters. The first break comes after 5 of them, inside a group of
  // four, so whitespace has to be dropped before the payload is measured or decoded.
  std::string with_breaks = "data:image/png;base64," + encoded.substr(0, 5) + "\r\n" + encoded.substr(5, 3) + "\n " +
                            encoded.substr(8);
  // The names cover a path cut to its last part, a missing and a blank name replaced by a
  // generated one, and a name ending in a slash kept whole. In the Windows path, "\there" begins
  // with a real tab character, which becomes an underscore: "tab_here.gif". The types show that
  // spaces and letter case are ignored and that image/jpg is stored as image/jpeg.
  std::vector<PastedImageInput> images = {
      {"shots/today/screen.png", "image/png", with_breaks},
      {std::nullopt, " image/JPG ", "  " + base64_encode(jpg) + "\n"},
      {"folder/", "image/webp", base64_encode("RIFF....WEBP")},
      {"  C:\\Users\\me\\tab\there.gif ", "IMAGE/GIF", base64_encode("GIF89a")},
      {"   ", "image/bmp", base64_encode("BM")},
  };
  auto saved = save_pasted_images_impl(store, "s1", images);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  ASSERT_EQ(saved->size(), 5u);

  // Generated names carry the position counted from 1 over the whole batch, so the second and
  // fifth images get 2 and 5, not 1 and 2.
  const char* names[] = {"screen.png", "pasted-image-1700000000123-2.jpg", "folder/", "tab_here.gif",
                         "pasted-image-1700000000123-5.bmp"};
  const char* mimes[] = {"image/png", "image/jpeg", "image/webp", "image/gif", "image/bmp"};
  const char* extensions[] = {"png", "jpg", "webp", "gif", "bmp"};
  const std::string contents[] = {png, jpg, "RIFF....WEBP", "GIF89a", "BM"};
  for (std::size_t i = 0; i < saved->size(); ++i) {
    const auto& image = (*saved)[i];
    EXPECT_EQ(image.name, names[i]);
    EXPECT_EQ(image.mime_type, mimes[i]);
    EXPECT_EQ(image.size, contents[i].size());
    fs::path file(image.path);
    EXPECT_EQ(file.parent_path(), pasted_dir("s1"));
    // paste-{batch time}-{position}-{8 hex digits}.{extension}
    std::string expected_prefix = "paste-1700000000123-" + std::to_string(i + 1) + "-";
    std::string file_name = file.filename().string();
    EXPECT_TRUE(file_name.starts_with(expected_prefix)) << file_name;
    // The eight digits are checked by length, not by value. For the first image that is 22 + 8 + 1
    // + 3 = 34 characters.
    EXPECT_EQ(file_name.size(), expected_prefix.size() + 8 + 1 + std::string(extensions[i]).size()) << file_name;
    EXPECT_EQ(file.extension().string(), std::string(".") + extensions[i]);
    EXPECT_EQ(read_text(file), contents[i]);
  }
  // Pins key order as well as values. The path is inserted unescaped, which holds while the
  // temporary path has no quote or backslash.
  EXPECT_EQ(ostrel::infra::json_dump(saved_pasted_image_to_json((*saved)[0])),
            R"({"name":"screen.png","path":")" + (*saved)[0].path + R"(","size":12,"mimeType":"image/png"})");
}

TEST_F(SessionImages, WithoutASessionImagesGoToTheUserDataRoot) {
  auto saved = save_pasted_images_impl(store, std::nullopt, {{"a.png", "image/png", base64_encode("x")}});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  // The root is found through HOME, which is why the fixture redirects it before the call.
  EXPECT_EQ(fs::path((*saved)[0].path).parent_path(), h / "Documents/Ostrel/uploads/pasted");
}

TEST_F(SessionImages, RefusedPastesAnswerTheirErrorObject) {
  // One more than the limit of 8, and each image is valid, so the count is the sole reason for
  // refusal.
  std::vector<PastedImageInput> nine(9, PastedImageInput{"a.png", "image/png", base64_encode("x")});
  struct Case {
    std::vector<PastedImageInput> images;
    std::string error;
  };
  // The type message quotes the input untrimmed, hence two spaces before image/svg+xml. Offsets
  // count from 0, so '-' in "QU-D" is at 2. A data: text without a comma is not treated as a
  // prefix: its 13 characters are all taken as the payload.
  const Case cases[] = {
      {{}, R"j({"code":"EMPTY_IMAGES","message":"No pasted images were provided."})j"},
      {nine, R"j({"code":"TOO_MANY_IMAGES","message":"Too many pasted images in one request (9 > 8)."})j"},
      {{{"a", "image/tiff", "QQ=="}}, R"j({"code":"UNSUPPORTED_MIME","message":"Unsupported pasted image MIME type: image/tiff"})j"},
      {{{"a", " image/svg+xml", "QQ=="}},
       R"j({"code":"UNSUPPORTED_MIME","message":"Unsupported pasted image MIME type:  image/svg+xml"})j"},
      {{{"a", "image/png", " \n "}}, R"j({"code":"INVALID_BASE64","message":"Pasted image payload is empty"})j"},
      {{{"a", "image/png", "data:image/png;base64,"}},
       R"j({"code":"INVALID_BASE64","message":"Pasted image payload is empty"})j"},
      {{{"a", "image/png", "QUJDRA"}},
       R"j({"code":"INVALID_BASE64","message":"Invalid base64 payload: length 6 is not a multiple of 4 (padding is required)"})j"},
      {{{"a", "image/png", "QU-D"}},
       R"j({"code":"INVALID_BASE64","message":"Invalid base64 payload: invalid character '-' at offset 2"})j"},
      {{{"a", "image/png", "data:no-comma"}},
       R"j({"code":"INVALID_BASE64","message":"Invalid base64 payload: length 13 is not a multiple of 4 (padding is required)"})j"},
  };
  for (const auto& c : cases) {
    auto result = save_pasted_images_impl(store, "s1", c.images);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    // The cases share one session, so a file left by one refusal would also show up in the cases
    // after it.
    EXPECT_EQ(files_in(pasted_dir("s1")), 0u) << c.error;
  }
}

TEST_F(SessionImages, SizeLimitIsInclusiveAndALaterFailureKeepsEarlierFiles) {
  std::string limit(kMaxImageBytes, '\x7f');
  auto at_limit = save_pasted_images_impl(store, "s1", {{"big.png", "image/png", base64_encode(limit)}});
  ASSERT_TRUE(at_limit.has_value()) << at_limit.error();
  EXPECT_EQ((*at_limit)[0].size, kMaxImageBytes);
  // Clears the folder so that the count below sees just what the second call leaves.
  fs::remove((*at_limit)[0].path);

  // Images are written in order with no rollback: "fine" is on disk before the second image turns
  // out to be one byte too long.
  auto over = save_pasted_images_impl(store, "s1",
                                      {{"ok.png", "image/png", base64_encode("fine")},
                                       {"big.png", "image/png", base64_encode(limit + "x")}});
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(),
            R"j({"code":"IMAGE_TOO_LARGE_OR_EMPTY","message":"Pasted image exceeds size limit (20971521 bytes > 20971520 bytes)"})j");
  ASSERT_EQ(files_in(pasted_dir("s1")), 1u);
  EXPECT_EQ(read_text(fs::directory_iterator(pasted_dir("s1"))->path()), "fine");
}

TEST_F(SessionImages, UploadFolderThatCannotBeMadeIsReported) {
  fs::path uploads = get_session_state(store, "s1").value().session_dir / "uploads";
  // A regular file named uploads makes creating uploads/pasted fail with "Not a directory". The
  // temporary stream closes at the end of the statement, so the file is in place before the call.
  std::ofstream(uploads) << "a file in the way";
  auto result = save_pasted_images_impl(store, "s1", {{"a.png", "image/png", base64_encode("x")}});
  ASSERT_FALSE(result.has_value());
  auto error = ostrel::infra::json_parse(result.error());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ((*error)["code"], "CREATE_UPLOAD_DIR_FAILED");
  EXPECT_EQ((*error)["message"],
            "Failed to create upload directory '" + (uploads / "pasted").string() + "': Not a directory");
}

TEST_F(SessionImages, PreviewsReadLocalImagesAsDataUrls) {
  SessionState state = get_session_state(store, "s1").value();
  fs::create_directories(state.session_dir / "img");
  std::ofstream(state.session_dir / "img/dot.png", std::ios::binary) << "PNGDATA";
  std::ofstream(state.session_dir / "img/empty.png", std::ios::binary);
  std::ofstream(state.session_dir / "img/notes.txt") << "text";
  // This file and the next straddle the limit: exactly 20971520 bytes is previewed, one more is
  // refused.
  std::ofstream(state.session_dir / "img/exact.webp", std::ios::binary) << std::string(kMaxImageBytes, 'w');
  std::ofstream(state.session_dir / "img/over.gif", std::ios::binary) << std::string(kMaxImageBytes + 1, 'g');

  // The session id is padded on purpose: it is trimmed before "@session/" is resolved to that
  // session's folder.
  auto preview = read_local_image_preview_impl(store, "@session/img/dot.png", {}, " s1 ");
  ASSERT_TRUE(preview.has_value()) << preview.error();
  EXPECT_EQ(ostrel::infra::json_dump(local_image_preview_to_json(*preview)),
            R"({"mimeType":"image/png","dataUrl":"data:image/png;base64,UE5HREFUQQ==","sizeBytes":7})");

  auto exact = read_local_image_preview_impl(store, "@session/img/exact.webp", {}, "s1");
  ASSERT_TRUE(exact.has_value()) << exact.error();
  EXPECT_EQ(exact->size_bytes, kMaxImageBytes);
  // Three 'w' bytes encode to "d3d3". Checking the start avoids building a second string of about
  // 28 million characters.
  EXPECT_TRUE(exact->data_url.starts_with("data:image/webp;base64,d3d3"));

  fs::path img = state.session_dir / "img";
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"@session/img/empty.png", "Image is empty: " + (img / "empty.png").string()},
      {"@session/img/over.gif", "Image too large for preview (20971521 bytes > 20971520 bytes)"},
      {"@session/img/notes.txt", "Unsupported image type: " + (img / "notes.txt").string()},
      {(img / "gone.png").string(),
       "File not found: " + (img / "gone.png").string() + " (checked " + (h / "Documents/Ostrel").string() +
           " and other locations)"},
  };
  for (const auto& c : cases) {
    auto got = read_local_image_preview_impl(store, c.path, {}, "s1");
    ASSERT_FALSE(got.has_value()) << c.path;
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST_F(SessionImages, AssetsAreListedByImageRef) {
  SessionState state = get_session_state(store, "s1").value();
  // The refs go in unsorted and two differ just in case. They stay separate assets and come back
  // in byte order, where 'B' (66) precedes 'a' (97).
  for (const char* ref : {"@image:b", "@image:B", "@image:a"}) {
    SessionImageAsset asset;
    asset.image_ref = ref;
    asset.source_type = "local";
    state.image_assets[ref] = asset;
  }
  // The loop changed a local copy, so the store has to be given the state before the listing can
  // see the assets.
  update_session_state(store, "s1", state);
  std::vector<std::string> refs;
  const auto assets = get_session_image_assets_impl(store, "s1").value();
  for (const auto& asset : assets) refs.push_back(asset.image_ref);
  EXPECT_EQ(refs, (std::vector<std::string>{"@image:B", "@image:a", "@image:b"}));
  EXPECT_TRUE(get_session_image_assets_impl(store, "new-session").value().empty());
}

class LocalImageReading : public ::testing::Test {
 protected:
  ostrel::test::TempHome home;
  fs::path dir = fs::canonical(home.path());
  void SetUp() override { home.set_env("HOME", dir.string()); }
};

TEST_F(LocalImageReading, AWholeImageComesBackAsBase64WithTheTypeOfItsExtension) {
  // The explicit length of 10 is needed because the data contains a zero byte, at which a plain
  // literal would end. The upper-case extension must still give image/png.
  ostrel::test::write_text(dir / "pics" / "dot.PNG", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
  auto image = read_local_image_as_base64("~/pics/dot.PNG");
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(*image, (Base64Image{"iVBORw0KGgoA/w==", "image/png"}));

  // No size limit applies: a large photo is read whole.
  const std::string big(3 * 1024 * 1024 + 1, 'j');
  ostrel::test::write_text(dir / "big.jpeg", big);
  auto large = read_local_image_as_base64((dir / "big.jpeg").string());
  ASSERT_TRUE(large) << large.error();
  EXPECT_EQ(large->mime_type, "image/jpeg");
  EXPECT_EQ(large->data, ostrel::infra::base64_encode(big));
}

TEST_F(LocalImageReading, EachFailureHasItsOwnTextInTheOrderOfTheChecks) {
  fs::create_directories(dir / "folder.png");
  ostrel::test::write_text(dir / "empty.jpeg", "");
  ostrel::test::write_text(dir / "drawing.svg", "<svg/>");
  ostrel::test::write_text(dir / "notes.txt", "text");
  // A regular file whose bytes cannot be read, also for root.
  fs::create_symlink("/proc/self/mem", dir / "unreadable.png");
  const std::string d = dir.string();
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {d + "/missing.png", "File not found: " + d + "/missing.png"},
      {"~/missing.png", "File not found: " + d + "/missing.png"},
      {d + "/folder.png", "Not a file: " + d + "/folder.png"},
      {d + "/drawing.svg", "Unsupported image type: " + d + "/drawing.svg"},
      {d + "/notes.txt", "Unsupported image type: " + d + "/notes.txt"},
      {d + "/empty.jpeg", "Image is empty: " + d + "/empty.jpeg"},
      {d + "/unreadable.png", "Failed to read image '" + d + "/unreadable.png': Input/output error"},
  };
  for (const auto& c : cases) {
    auto result = read_local_image_as_base64(c.path);
    ASSERT_FALSE(result) << c.path;
    // Compares just the start, so the message may carry further detail after the expected text.
    EXPECT_EQ(result.error().substr(0, c.error.size()), c.error) << result.error();
  }
}

}  // namespace
