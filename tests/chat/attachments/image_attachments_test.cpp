// Image attachments: links to remote images and local vision-capable files.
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

// Two questions are asked of an image attachment here: whether its path is an https link to an
// image, and whether it is a local file of a supported image type. The first yields the cleaned
// link or nothing, the second a yes or no together with a log line naming the rule that decided.
// This helper builds the input for both, with a fixed name and no size, so that only path and MIME
// type vary.
ChatAttachmentInput attachment(std::string path, std::optional<std::string> mime = std::nullopt) {
  return {.name = "x", .path = std::move(path), .size = std::nullopt, .mime_type = std::move(mime)};
}

TEST(RemoteImageUrl, HttpsLinksToImagesAreRecognisedByMimeExtensionOrQuery) {
  // Quotes, angle brackets and final punctuation are stripped before the link is judged. The
  // scheme comes back in lower case while the path keeps its own, as in "a.JPG". In the query it
  // is the parameter that matters: "FMT=.PNG" marks an image, but "name=a.png" does not.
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
  // The full stop is last, so the closing bracket is not at the end when brackets are trimmed and
  // is still there once the stop has gone. The checks below therefore ask for a link that starts
  // with the address but is not equal to it.
  auto url = remote_image_url_from_attachment(attachment("<https://example.com/a.png>.", "image/png"));
  ASSERT_TRUE(url);
  EXPECT_NE(*url, "https://example.com/a.png");
  EXPECT_TRUE(url->starts_with("https://example.com/a.png")) << *url;
}

TEST(SupportedImageAttachment, MimeDecidesWhenItIsAnImageTypeElseTheExtension) {
  // The expected lines are read back from the log, so logging is set to the debug level before the
  // first call.
  test::LoggedHome logged{"debug"};
  // A MIME type that names an image settles the matter even against the extension: "a.png" sent as
  // image/svg+xml is refused, and "a.svg" sent as image/png is accepted. The general
  // application/octet-stream leaves the decision to the extension.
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
    // The log grows over all the cases, but the expected lines all differ, so an earlier case
    // cannot satisfy a later one.
    EXPECT_NE(logged.log().find("[multimodal] " + c.log_line), std::string::npos) << c.log_line;
  }
}

}  // namespace
}  // namespace ostrel::chat
