// Image references in MCP arguments become base64 data or a URL; the helper
// members that named them are not sent.
#include "mcp/mcp_input/mcp_image_refs.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "infra/hashing.hpp"
#include "mcp_input_fixtures.hpp"
#include "support/temp_home.hpp"

namespace ostrel::mcp {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using input_test::error_of;

// The length is given explicitly for the eight signature bytes; with the text after them the
// content is 14 bytes. It is not a complete picture, so the tests that accept it show that the
// image is not decoded.
const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

// Binary mode keeps the line-end bytes in the content from being translated on platforms that do
// so. An existing file is replaced, and empty content still creates the file. The stream closes on
// return, so callers can read the file at once.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

using input_test::code_of;

// Offers both ways of sending an image, as base64 data or as a URL.
const Json kImageSchema = Json::parse(R"({"type": "object", "properties": {"target_image_base64": {"type": "string"},
    "url": {"type": "string"}, "prompt": {"type": "string"}}})");
// The same tool without a URL field, so an image that exists only as an address has nowhere to go.
const Json kBase64OnlySchema = Json::parse(R"({"type": "object", "properties": {"target_image_base64": {"type": "string"},
    "prompt": {"type": "string"}}})");

// A session folder with pic.png, and the registered images "@image:local"
// (a local file), "@image:remote" (https, no local copy) and "@image:copied"
// (remote with a local preview copy).
class McpImageRefs : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.session_dir = dir_ / "session";
    // The folder has to exist before the first write, because opening an output stream does not
    // create directories.
    fs::create_directories(session_.session_dir);
    write_file(session_.session_dir / "pic.png", kPngBytes);
    // Lies beside the session folder, not in it, which gives the climbing path and the link in the
    // refusal tests a real file to lead to.
    write_file(dir_ / "outside.png", kPngBytes);
    session_.image_assets["@image:local"] = asset("@image:local", "local", (session_.session_dir / "pic.png").string(),
                                                  {"local", (session_.session_dir / "pic.png").string(), std::nullopt});
    session_.image_assets["@image:remote"] =
        asset("@image:remote", "remote", "https://img.example/cat.png", {"remote", "https://img.example/cat.png", std::nullopt});
    // Stored under a key that differs from its image_ref, so a lookup by key can be tested. The
    // source type is remote, but the preview is marked local and original_source is a file path,
    // so the bytes can still be read from disk.
    session_.image_assets["copied-key"] =
        asset("@image:copied", "remote", (dir_ / "outside.png").string(), {"local", "", std::nullopt});
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a failed clean-up cannot turn into a test
    // failure.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  static runtime::SessionImageAsset asset(std::string ref, std::string source_type, std::string original,
                                          runtime::ImagePreviewSourceRecord preview) {
    runtime::SessionImageAsset asset;
    asset.image_ref = std::move(ref);
    asset.source_type = std::move(source_type);
    asset.original_source = std::move(original);
    asset.preview_source = std::move(preview);
    return asset;
  }

  // Runs the preflight as a direct call to the tool edit_image on the server imgsrv; both names
  // come back in the error text. The result is either the arguments to send or the error as a
  // string.
  std::expected<Json, std::string> run(const Json& schema, const Json& arguments) {
    return preflight_mcp_image_payload_refs(session_, input_test::plain_call(schema, "edit_image", "imgsrv"),
                                            arguments);
  }

  fs::path dir_ = ostrel::test::make_temp_dir("mcp-image-refs-");
  runtime::SessionState session_;
};

TEST_F(McpImageRefs, ReferenceBecomesTheToolsImageArgument) {
  SKIP_WITHOUT_SCHEMA_ENGINE();
  // pic.png and outside.png hold the same bytes, so one expected value serves the rows that read a
  // file.
  const Json file_data = infra::base64_encode(kPngBytes);
  struct Case {
    const char* label;
    Json schema;
    Json arguments;
    Json sent;
  };
  // Helper names match in any case and with hyphens, and a bare " local " is trimmed and found as
  // @image:local. A remote image goes to the url field if there is one. Two rows carry
  // @image:nowhere, which is refused when it is looked up: the rows pass because a URL from the
  // model settles the matter first, and because image_ref sorts before target_image_ref and is the
  // one used. Helper members are removed even when they hold a number or blanks.
  for (const auto& c : std::vector<Case>{
           {"session image", kImageSchema, {{"target_image_ref", "@image:local"}, {"prompt", "p"}},
            {{"target_image_base64", file_data}, {"prompt", "p"}}},
           {"bare id", kImageSchema, {{"image_ref", " local "}}, {{"target_image_base64", file_data}}},
           {"remote image with a URL field", kImageSchema, {{"Target-Image-Ref", "@image:remote"}},
            {{"url", "https://img.example/cat.png"}}},
           {"remote image with a local preview copy", kBase64OnlySchema, {{"image_path_ref", "copied-key"}},
            {{"target_image_base64", file_data}}},
           {"session path handle", kImageSchema, {{"target_image_path_ref", "@session/pic.png"}},
            {{"target_image_base64", file_data}}},
           {"https reference", kImageSchema, {{"target_image_ref", "https://x.example/a.png"}},
            {{"url", "https://x.example/a.png"}}},
           {"URL given by the model wins", kImageSchema,
            {{"url", "https://mine.example/b.png"}, {"target_image_ref", "@image:nowhere"}},
            {{"url", "https://mine.example/b.png"}}},
           {"helper members without a reference are dropped", kImageSchema,
            {{"image_ref", 7}, {"target_image_ref", "  "}, {"prompt", "p"}}, {{"prompt", "p"}}},
           {"first helper in key order", kImageSchema,
            {{"image_ref", "@image:local"}, {"target_image_ref", "@image:nowhere"}},
            {{"target_image_base64", file_data}}},
       }) {
    auto sent = run(c.schema, c.arguments);
    // The test must stop on a refusal, because the value is dereferenced next. The streamed error
    // is evaluated only on failure, which matters because error() is not valid on a result that
    // holds a value.
    ASSERT_TRUE(sent) << c.label << ": " << sent.error();
    EXPECT_EQ(*sent, c.sent) << c.label;
  }
}

TEST_F(McpImageRefs, ArgumentsPassUnchangedWhereNoImageIsTaken) {
  const Json arguments{{"target_image_ref", "@image:local"}, {"prompt", "p"}};
  // A call through the broker keeps its helper member as written, although the same arguments in a
  // direct call would have the reference replaced.
  auto broker = input_test::broker_call("execute", "run", kImageSchema);
  auto through_broker = preflight_mcp_image_payload_refs(session_, broker, arguments);
  ASSERT_TRUE(through_broker);
  EXPECT_EQ(*through_broker, arguments);
  // Three more ways to pass untouched: a schema with neither a base64 nor a URL field that is
  // recognised, arguments that are a plain string, and arguments that are a list, even if it
  // contains an object with a reference.
  for (const auto& [schema, value] : std::vector<std::pair<Json, Json>>{
           {Json::parse(R"({"type": "object", "properties": {"image": {"type": "string"}}})"), arguments},
           {kImageSchema, Json("@image:local")},
           {kImageSchema, Json::array({arguments})}}) {
    auto sent = run(schema, value);
    ASSERT_TRUE(sent) << value;
    EXPECT_EQ(*sent, value);
  }
}

TEST_F(McpImageRefs, InlineBase64CappedAt4096Characters) {
  SKIP_WITHOUT_SCHEMA_ENGINE();
  // The limit is inclusive and counts the trimmed text. With its two spaces the first value is
  // 4098 characters long and still passes; one more A makes 4097 counted characters and is
  // refused. Data given inline also takes precedence over image_ref, which is dropped and not
  // read.
  const std::string at_limit(4096, 'A');
  auto passes = run(kImageSchema, Json{{"target_image_base64", " " + at_limit + " "}, {"image_ref", "@image:local"}});
  ASSERT_TRUE(passes) << passes.error();
  EXPECT_EQ(*passes, (Json{{"target_image_base64", " " + at_limit + " "}}));  // sent as written

  auto refused = run(kImageSchema, Json{{"target_image_base64", at_limit + "A"}, {"image_ref", "@image:local"}});
  ASSERT_FALSE(refused);
  const auto error = error_of(refused.error());
  EXPECT_EQ(error["error_code"], "MCP_INLINE_IMAGE_BASE64_DISALLOWED");
  EXPECT_EQ(error["reason"],
            "Inline image base64 in 'target_image_base64' would make the MCP tool call too large (4097 chars).");
  EXPECT_EQ(error["inline_chars"], 4097);
  EXPECT_EQ(error["base64_field"], "target_image_base64");
  EXPECT_EQ(error["server_name"], "imgsrv");
  EXPECT_EQ(error["mcp_original_name"], "edit_image");
}

TEST_F(McpImageRefs, ReferencesThatCannotBeUsedAreRefused) {
  SKIP_WITHOUT_SCHEMA_ENGINE();
  // The link's own path lies inside the session folder and its target outside, so a check of the
  // path text alone would let it through.
  fs::create_symlink(dir_ / "outside.png", session_.session_dir / "link.png");
  struct Case {
    const char* label;
    Json schema;
    std::string reference;
    std::string code;
  };
  // The climbing path and the link both lead to a file that exists, so the scope violation cannot
  // be mistaken for a missing file. The same https address that works with a url field is refused
  // without one. An http address is not taken as a URL but as a path, and a plain path is refused
  // because a handle is required.
  for (const auto& c : std::vector<Case>{
           {"https without a URL field", kBase64OnlySchema, "https://x.example/a.png", "MCP_IMAGE_URL_UNSUPPORTED"},
           {"remote image without a URL field", kBase64OnlySchema, "@image:remote", "MCP_IMAGE_REF_UNSUPPORTED_SOURCE"},
           {"unknown session image", kImageSchema, "@image:nowhere", "MCP_IMAGE_REF_NOT_FOUND"},
           {"http is not a URL", kImageSchema, "http://x.example/a.png", "PATH_HANDLE_REQUIRED"},
           {"suffix climbing out", kImageSchema, "@session/../outside.png", "PATH_HANDLE_SCOPE_VIOLATION"},
           {"link leading out", kImageSchema, "@session/link.png", "PATH_HANDLE_SCOPE_VIOLATION"},
           {"unknown handle", kImageSchema, "@upload:zz/pic.png", "PATH_HANDLE_NOT_FOUND"},
           {"missing file", kImageSchema, "@session/none.png", "MCP_IMAGE_REF_NOT_FOUND"},
       }) {
    auto sent = run(c.schema, Json{{"target_image_ref", c.reference}});
    ASSERT_FALSE(sent) << c.label;
    EXPECT_EQ(llm::extract_runtime_error_code(sent.error()), c.code) << c.label << ": " << sent.error();
  }
  // The reason quotes the reference after trimming, without the blanks around it.
  auto unknown = run(kImageSchema, Json{{"target_image_ref", " @image:nowhere "}});
  EXPECT_EQ(error_of(unknown.error())["reason"], "Image reference was not found in the current session: @image:nowhere");
}

TEST_F(McpImageRefs, HelperFieldsNamedInNormalisedForm) {
  SKIP_WITHOUT_SCHEMA_ENGINE();
  // Case, outer blanks, and hyphens or spaces in place of underscores make no difference. The
  // separators themselves do count: "imageref" has none and is not a helper name.
  for (const char* name : {"image_ref", "Image-Path-Ref", " target_image_ref ", "TARGET IMAGE PATH REF"})
    EXPECT_TRUE(is_mcp_image_helper_field(name)) << name;
  for (const char* name : {"image", "target_image_base64", "imageref", "url"})
    EXPECT_FALSE(is_mcp_image_helper_field(name)) << name;
}

TEST_F(McpImageRefs, LocalImageFileReadChecks) {
  // The folder carries an image extension, so it is refused for not being a file and not for its
  // type.
  fs::create_directories(dir_ / "folder.png");
  write_file(dir_ / "empty.png", "");
  write_file(dir_ / "notes.txt", "text");
  write_file(dir_ / "image.bin", kPngBytes);
  struct Case {
    const char* label;
    fs::path path;
    std::optional<std::string_view> mime;
    std::string code;
  };
  // A MIME type that is passed in overrides the extension: outside.png is refused as
  // image/x-unknown. Without one the extension decides, so image.bin is refused although its bytes
  // are the same as those of pic.png.
  for (const auto& c : std::vector<Case>{
           {"missing", dir_ / "none.png", std::nullopt, "MCP_IMAGE_REF_NOT_FOUND"},
           {"folder", dir_ / "folder.png", std::nullopt, "MCP_IMAGE_REF_NOT_FILE"},
           {"text file", dir_ / "notes.txt", std::nullopt, "MCP_IMAGE_REF_UNSUPPORTED_TYPE"},
           {"unknown MIME type", dir_ / "outside.png", "image/x-unknown", "MCP_IMAGE_REF_UNSUPPORTED_TYPE"},
           {"no extension, no MIME type", dir_ / "image.bin", std::nullopt, "MCP_IMAGE_REF_UNSUPPORTED_TYPE"},
           {"empty", dir_ / "empty.png", std::nullopt, "MCP_IMAGE_REF_EMPTY"},
       }) {
    auto data = read_local_image_as_mcp_base64(c.path, c.mime);
    ASSERT_FALSE(data) << c.label;
    EXPECT_EQ(code_of(data.error()), c.code) << c.label << ": " << data.error();
  }
  auto missing = read_local_image_as_mcp_base64(dir_ / "none.png", std::nullopt);
  EXPECT_EQ(error_of(missing.error())["reason"], "Image file not found: " + (dir_ / "none.png").string());

  // The counterpart: the same image.bin is accepted once the caller states image/png.
  auto declared = read_local_image_as_mcp_base64(dir_ / "image.bin", "image/png");
  ASSERT_TRUE(declared) << declared.error();
  EXPECT_EQ(*declared, infra::base64_encode(kPngBytes));
}

TEST_F(McpImageRefs, ImageFileCappedWithoutReadingPastTheLimit) {
  // Sparse files: the sizes cost no disk.
  const auto at_limit = dir_ / "at_limit.png";
  const auto over_limit = dir_ / "over_limit.png";
  write_file(at_limit, "");
  // Growing an empty file fills it with zero bytes. The file at the limit is accepted below with
  // that content, so the type is taken from the extension and not from the bytes.
  fs::resize_file(at_limit, kMcpImageFileMaxBytes);
  write_file(over_limit, "");
  fs::resize_file(over_limit, kMcpImageFileMaxBytes + 1);

  auto refused = read_local_image_as_mcp_base64(over_limit, std::nullopt);
  ASSERT_FALSE(refused);
  const auto error = error_of(refused.error());
  EXPECT_EQ(error["error_code"], "MCP_IMAGE_TOO_LARGE");
  // One byte over the limit is refused, and the error carries the actual size and the limit as
  // numbers.
  EXPECT_EQ(error["size_bytes"], kMcpImageFileMaxBytes + 1);
  EXPECT_EQ(error["limit_bytes"], kMcpImageFileMaxBytes);

  auto accepted = read_local_image_as_mcp_base64(at_limit, std::nullopt);
  ASSERT_TRUE(accepted) << accepted.error();
  // Base64 writes four characters for each started group of three bytes. The integer division has
  // to come before the multiplication so that it rounds up to whole groups: 4 bytes give (4 + 2) /
  // 3 * 4 = 8 characters.
  EXPECT_EQ(accepted->size(), (kMcpImageFileMaxBytes + 2) / 3 * 4);
}

}  // namespace
}  // namespace ostrel::mcp
