// The images of an MCP result become session images: the bytes land in the
// session folder and the part names the asset; a part that cannot be kept
// loses its data, says why and registers nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "infra/hashing.hpp"
#include "infra/text/json.hpp"
#include "infra/text/user_secrets.hpp"
#include "mcp/mcp_results/mcp_result_images.hpp"
#include "support/png_chunks.hpp"
#include "support/temp_home.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// A 1x1 transparent PNG.
constexpr const char* png_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

// A 2x1 PNG.
constexpr const char* two_pixels_png_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR42mP4zwAE/wEHAAH/PX2MSQAAAABJRU5ErkJggg==";

TEST(McpResultImages, EachImagePartBecomesASessionImageOrSaysWhyNot) {
  test::TempHome home;
  runtime::ToolSessionState session;
  session.session_dir = home.user_data_root() / "sessions" / "s1";
  std::filesystem::create_directories(session.session_dir);  // as the session store makes it
  Json result = {{"content", Json::array({
                                 Json{{"type", "text"}, {"text", "two images"}},
                                 Json{{"type", "image"}, {"mimeType", "image/png"}, {"data", png_base64}},
                                 Json{{"type", "image"}, {"mimeType", "image/png"}, {"data", "@@not base64@@"}},
                                 Json{{"type", "image"}, {"mimeType", "image/x-icon"}, {"data", png_base64}},
                             })}};
  store_mcp_result_images(session, "call_7", result);

  const Json& parts = result["content"];
  EXPECT_EQ(parts[0], (Json{{"type", "text"}, {"text", "two images"}}));
  EXPECT_EQ(parts[1], (Json{{"type", "image"}, {"mimeType", "image/png"}, {"image_ref", "@image:mcp-call_7-1"}}));
  for (int i : {2, 3}) {
    EXPECT_FALSE(parts[i].contains("data")) << parts[i].dump();
    EXPECT_FALSE(parts[i].contains("image_ref")) << parts[i].dump();
    EXPECT_TRUE(parts[i].contains("image_error")) << parts[i].dump();
  }

  ASSERT_EQ(session.image_assets.size(), 1u);
  const auto& asset = session.image_assets.at("@image:mcp-call_7-1");
  EXPECT_EQ(asset.source_type, "local");
  EXPECT_EQ(asset.mime, "image/png");
  EXPECT_EQ(asset.preview_source.path_or_url, asset.original_source);
  const std::filesystem::path file = asset.original_source;
  EXPECT_EQ(file.parent_path(), session.session_dir / "uploads" / "tool-images");
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(bytes.starts_with("\x89PNG")) << file;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1)
      << "a refused image leaves no file";
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A PNG keeps no text chunk (where a server may write the user's token): the
// stored file is the picture's other chunks byte for byte. An image whose
// bytes still hold the token anywhere (a JPEG comment, a PNG that cannot be
// walked) is not kept.
TEST(McpResultImages, APngLosesItsTextChunksAndAnImageHoldingACredentialIsNotKept) {
  const std::string token = "tok-ImageSecret5Rq8Zw";
  infra::remember_user_secret(token);
  const std::string png = *infra::base64_decode_checked(png_base64);
  const auto with_chunks = [&](const std::string& chunks) { return test::png_with_chunks(png, chunks); };
  const std::size_t end_chunk = png.size() - 12;
  struct Case {
    std::string name, mime, bytes;
    std::optional<std::string> stored;  // none: refused
  };
  const std::vector<Case> cases = {
      {"text chunks holding the token", "image/png",
       with_chunks(test::png_chunk("tEXt", "Comment" + std::string(1, '\0') + "Bearer " + token) +
                   test::png_chunk("iTXt", "Token" + std::string(5, '\0') + token) +
                   test::png_chunk("zTXt", "Raw" + std::string(2, '\0') + "x\x9c\x03\x00\x00\x00\x00\x01")),
       png},
      {"a harmless text chunk", "image/png", with_chunks(test::png_chunk("tEXt", std::string("Software\0paint"))), png},
      {"a PNG cut before its end", "image/png",
       with_chunks(test::png_chunk("tEXt", "Comment" + std::string(1, '\0') + token)).substr(0, end_chunk + 40),
       std::nullopt},
      {"a JPEG comment", "image/jpeg", std::string("\xff\xd8\xff\xfe\x00\x20") + token + "\xff\xd9", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempHome home;
    runtime::ToolSessionState session;
    session.session_dir = home.user_data_root() / "sessions" / "s1";
    std::filesystem::create_directories(session.session_dir);  // as the session store makes it
    Json result = {{"content", Json::array({Json{{"type", "image"}, {"mimeType", c.mime},
                                                 {"data", infra::base64_encode(c.bytes)}}})}};
    store_mcp_result_images(session, "call_1", result);
    const Json& part = result["content"][0];
    EXPECT_FALSE(part.contains("data"));
    if (c.stored) {
      ASSERT_TRUE(part.contains("image_ref")) << part.dump();
      EXPECT_EQ(file_bytes(session.image_assets.at(part["image_ref"]).original_source), *c.stored);
    } else {
      EXPECT_EQ(part.value("image_error", ""), "The image holds one of the user's credentials, so it was not kept");
      EXPECT_TRUE(session.image_assets.empty());
      EXPECT_FALSE(std::filesystem::exists(session.session_dir / "uploads" / "tool-images") &&
                   !std::filesystem::is_empty(session.session_dir / "uploads" / "tool-images"));
    }
  }
}

// A structured copy of a content image names the content part's asset; an
// image found only in the structured value gets the next number; no other
// base64 text longer than the threshold stays in the result.
TEST(McpResultImages, StructuredImagesBecomeHandlesAndLongBase64IsRedacted) {
  test::TempHome home;
  runtime::ToolSessionState session;
  session.session_dir = home.user_data_root() / "sessions" / "s1";
  std::filesystem::create_directories(session.session_dir);  // as the session store makes it
  const Json image{{"type", "image"}, {"data", png_base64}, {"mimeType", "image/png"}};
  const std::string long_base64(kMcpResultBase64MaxChars + 4, 'A');
  std::string wrapped;  // base64 in lines of 76 characters
  for (int i = 0; i < 20; ++i) wrapped += std::string(76, 'Q') + "\n";
  std::string column;  // numbers one per line: not base64
  for (int i = 0; i < 400; ++i) column += std::to_string(i) + "\n";
  Json result = {{"content", Json::array({image, Json{{"type", "audio"}, {"data", long_base64}, {"mimeType", "audio/wav"}}})},
                 {"structuredContent",
                  {{"content", Json::array({image})},
                   {"preview", {{"data", two_pixels_png_base64}, {"mimeType", "image/png"}, {"width", 2}}},
                   {"blob", {{"uri", "file:///a.bin"}, {"blob", long_base64}}},
                   {"url", "data:application/octet-stream;base64," + long_base64},
                   {"wrapped", wrapped},
                   {"column", column},
                   {"short", std::string(kMcpResultBase64MaxChars, 'A')}}}};
  store_mcp_result_images(session, "k", result);

  const Json ref_1{{"type", "image"}, {"mimeType", "image/png"}, {"image_ref", "@image:mcp-k-1"}};
  EXPECT_EQ(result["content"][0], ref_1);
  EXPECT_EQ(result["structuredContent"]["content"][0], ref_1);
  EXPECT_EQ(result["structuredContent"]["preview"],
            (Json{{"mimeType", "image/png"}, {"width", 2}, {"image_ref", "@image:mcp-k-2"}}));
  EXPECT_EQ(session.image_assets.size(), 2u);

  const std::string redacted = fmt::format("[redacted base64: {} chars]", long_base64.size());
  EXPECT_EQ(result["content"][1]["data"], redacted);
  EXPECT_EQ(result["structuredContent"]["blob"]["blob"], redacted);
  EXPECT_EQ(result["structuredContent"]["url"],
            fmt::format("[redacted base64: {} chars]", long_base64.size() + 37));
  EXPECT_EQ(result["structuredContent"]["wrapped"], fmt::format("[redacted base64: {} chars]", wrapped.size()));
  EXPECT_EQ(result["structuredContent"]["column"], column);
  EXPECT_EQ(result["structuredContent"]["short"], std::string(kMcpResultBase64MaxChars, 'A'));
}

}  // namespace
}  // namespace ostrel::mcp
