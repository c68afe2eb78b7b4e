// The images of an MCP result become session images: the bytes land in the
// session folder and the part names the asset; a part that cannot be kept
// loses its data, says why and registers nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "infra/text/json.hpp"
#include "mcp/mcp_results/mcp_result_images.hpp"
#include "support/temp_home.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// A 1x1 transparent PNG.
constexpr const char* png_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

TEST(McpResultImages, EachImagePartBecomesASessionImageOrSaysWhyNot) {
  test::TempHome home;
  runtime::ToolSessionState session;
  session.session_dir = home.user_data_root() / "sessions" / "s1";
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

}  // namespace
}  // namespace ostrel::mcp
