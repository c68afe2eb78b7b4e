// Image attachments: links to remote images, local vision-capable files, and
// reading a local image as Base64.
#include "chat/attachments/image_attachments.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "infra/hashing.hpp"
#include "llm/diagnostics/log_fixture.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using app::ChatAttachmentInput;

ChatAttachmentInput attachment(std::string path, std::optional<std::string> mime = std::nullopt) {
  return {.name = "x", .path = std::move(path), .size = std::nullopt, .mime_type = std::move(mime)};
}

TEST(RemoteImageUrl, HttpsLinksToImagesAreRecognisedByMimeExtensionOrQuery) {
  struct Case {
    std::string path;
    std::optional<std::string> mime;
    std::optional<std::string> url;
  } cases[] = {
      {"https://example.com/a.png", {}, "https://example.com/a.png"},
      {"<https://example.com/a.png>", {}, "https://example.com/a.png"},
      {"  \"https://example.com/a.JPG\"  ", {}, "https://example.com/a.JPG"},
      {"https://example.com/a.png.", {}, "https://example.com/a.png"},
      {"https://example.com/a.png?!", {}, "https://example.com/a.png"},
      {"HTTPS://example.com/a.webp", {}, "https://example.com/a.webp"},
      {"https://example.com/photo", "image/jpeg", "https://example.com/photo"},
      {"https://example.com/drawing", "image/svg+xml", "https://example.com/drawing"},  // any preview type by MIME
      {"https://example.com/a.svg", {}, std::nullopt},                               // svg is no vision type
      {"https://example.com/a.svg?format=svg", {}, "https://example.com/a.svg?format=svg"},
      {"https://example.com/render?w=3&FMT=.PNG", {}, "https://example.com/render?w=3&FMT=.PNG"},
      {"https://example.com/blob?content_type=image%2Fwebp", {}, "https://example.com/blob?content_type=image%2Fwebp"},
      {"https://example.com/blob?name=a.png", {}, std::nullopt},
      {"https://example.com/a.pdf", "application/pdf", std::nullopt},
      {"http://example.com/a.png", {}, std::nullopt},
      {"ftp://example.com/a.png", {}, std::nullopt},
      {"/home/u/a.png", "image/png", std::nullopt},
      {"https:///a.png", {}, std::nullopt},
      {" <> ", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(remote_image_url_from_attachment(attachment(c.path, c.mime)), c.url) << c.path;
}

TEST(RemoteImageUrl, BracketsAreTrimmedBeforeTheTrailingFullStop) {
  auto url = remote_image_url_from_attachment(attachment("<https://example.com/a.png>.", "image/png"));
  ASSERT_TRUE(url);
  EXPECT_NE(*url, "https://example.com/a.png");
  EXPECT_TRUE(url->starts_with("https://example.com/a.png")) << *url;
}

TEST(SupportedImageAttachment, MimeDecidesWhenItIsAnImageTypeElseTheExtension) {
  test::LoggedHome logged{"debug"};
  struct Case {
    std::string path;
    std::optional<std::string> mime;
    bool supported;
    std::string log_line;
  } cases[] = {
      {"/u/a.png", "image/svg+xml", false, "Attachment MIME check: path='/u/a.png', mime='image/svg+xml', supported=false"},
      {"/u/a.svg", " IMAGE/PNG ", true, "Attachment MIME check: path='/u/a.svg', mime='image/png', supported=true"},
      {"/u/a.JPG", "application/octet-stream", true, "Attachment extension check: path='/u/a.JPG', ext='jpg', supported=true"},
      {"/u/a.txt", {}, false, "Attachment extension check: path='/u/a.txt', ext='txt', supported=false"},
      {"/u/.png", {}, false, "Attachment extension check: path='/u/.png', ext='', supported=false"},
      {"/u/a.tiff", "image/tiff", false, "Attachment MIME check: path='/u/a.tiff', mime='image/tiff', supported=false"},
      // The log writes every link as "<url>".
      {"http://example.com/a.png", {}, false, "Rejected attachment as non-image URL: <url>"},
      {"https://example.com/a.png", {}, false, "Rejected remote image URL attachment for auto-preprocess: <url>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_supported_image_attachment(attachment(c.path, c.mime)), c.supported) << c.path;
    EXPECT_NE(logged.log().find("[multimodal] " + c.log_line), std::string::npos) << c.log_line;
  }
}

class LocalImageReading : public ::testing::Test {
 protected:
  test::TempHome home;
  fs::path dir = fs::canonical(home.path());
  void SetUp() override { home.set_env("HOME", dir.string()); }
};

TEST_F(LocalImageReading, AWholeImageComesBackAsBase64WithTheTypeOfItsExtension) {
  test::write_text(dir / "pics" / "dot.PNG", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
  auto image = read_local_image_as_base64("~/pics/dot.PNG");
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(*image, (Base64Image{"iVBORw0KGgoA/w==", "image/png"}));

  // No size limit applies: a large photo is read whole.
  const std::string big(3 * 1024 * 1024 + 1, 'j');
  test::write_text(dir / "big.jpeg", big);
  auto large = read_local_image_as_base64((dir / "big.jpeg").string());
  ASSERT_TRUE(large) << large.error();
  EXPECT_EQ(large->mime_type, "image/jpeg");
  EXPECT_EQ(large->data, infra::base64_encode(big));
}

TEST_F(LocalImageReading, EachFailureHasItsOwnTextInTheOrderOfTheChecks) {
  fs::create_directories(dir / "folder.png");
  test::write_text(dir / "empty.jpeg", "");
  test::write_text(dir / "drawing.svg", "<svg/>");
  test::write_text(dir / "notes.txt", "text");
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
    EXPECT_EQ(result.error().substr(0, c.error.size()), c.error) << result.error();
  }
}

}  // namespace
}  // namespace ostrel::chat
