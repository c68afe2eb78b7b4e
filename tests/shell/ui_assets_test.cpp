/*
 * Checks how interface files are found in a packed table, unpacked and labelled for the browser,
 * and which origins the security policy lists. A request path is resolved to a key, and the key's
 * entry marks a slice of one shared blob, which is returned unpacked or, on request, as stored.
 * The lookup tests use small tables that PackedTable compresses in memory, while one test compares
 * the embedded table with the files in ui/dist. The policy tests read service addresses from the
 * environment, so the order of setting and reading matters there.
 */
#include "shell/ui_assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <vector>
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"

using namespace ostrel::shell;
namespace fs = std::filesystem;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// A table packed the way the build packs the interface.
struct PackedTable {
  // The entries and the table refer to this object's storage, so it has to outlive the tables
  // handed out by table().
  std::vector<std::string> keys;
  std::vector<UiAssetEntry> entries;
  std::vector<unsigned char> blob;

  explicit PackedTable(Files files) {
    // Pairs sort by key first, so the table is in key order however a test lists its files.
    std::sort(files.begin(), files.end());
    for (const auto& [key, bytes] : files) {
      // Room for the library's worst case plus some slack. An empty file still packs to a stream
      // of at least one byte.
      std::vector<unsigned char> packed(BrotliEncoderMaxCompressedSize(bytes.size()) + 64);
      // Goes in as the capacity of the buffer and comes back as the packed length.
      std::size_t size = packed.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                            reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, packed.data());
      keys.push_back(key);
      // The offset is the blob's length before this stream is appended, so the entry must be added
      // first. If the first stream takes 15 bytes, the second entry starts at 15. The last number
      // is the unpacked size.
      entries.push_back({{}, blob.size(), size, bytes.size()});
      blob.insert(blob.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
    }
    // Keys are set in a second pass, once the vector has stopped growing: a reallocation moves the
    // strings, and a reference taken earlier could be left dangling.
    for (std::size_t i = 0; i < keys.size(); ++i) entries[i].key = keys[i];
  }
  UiAssetTable table() const { return {entries, blob}; }
};

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as empty.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Packed once, on the first call, and then shared read-only. The odd entries serve particular
// cases: a folder index, a name with a space, and a file without content.
const PackedTable& site() {
  static const PackedTable table(Files{
      {"/index.html", "<main page>"},
      {"/document-preview.html", "<preview page>"},
      {"/assets/main-AbCd1234.js", "console.log(1)"},
      {"/docs/index.html", "<docs>"},
      {"/space name.txt", "spaced"},
      {"/empty.css", ""},
  });
  return table;
}

}  // namespace

// For example, /docs/ is no key and neither is /docs.html, so /docs/index.html is taken. /settings
// finds nothing and falls back to the main page, while a missing name with an extension, such as
// /favicon.ico, gives an empty key. Percent escapes are decoded before the comparison, so %2D
// matches a dash.
TEST(UiAssets, RequestPathsResolveByExactKeyThenHtmlThenFolderIndexThenMainPage) {
  struct Case {
    const char* path;
    const char* key;
  };
  for (auto c : std::initializer_list<Case>{
           {"", "/index.html"},
           {"/", "/index.html"},
           {"/index.html", "/index.html"},
           {"/settings", "/index.html"},
           {"/settings/deep/path", "/index.html"},
           {"/document-preview.html", "/document-preview.html"},
           {"/document-preview", "/document-preview.html"},
           {"/document-preview/", "/document-preview.html"},
           {"/docs", "/docs/index.html"},
           {"/docs/", "/docs/index.html"},
           {"/assets/main-AbCd1234.js", "/assets/main-AbCd1234.js"},
           {"/assets/main%2DAbCd1234.js", "/assets/main-AbCd1234.js"},
           {"/space%20name.txt", "/space name.txt"},
           // A missing file is not found, never the main page: keys are exact, case included.
           {"/ASSETS/main-AbCd1234.js", ""},
           {"/settings/assets/main-AbCd1234.js", ""},
           {"/favicon.ico", ""},
           {"/assets/../index.html", ""},  // not a key, and never a file
       }) {
    EXPECT_EQ(resolve_ui_asset_key(site().table(), c.path), c.key) << c.path;
  }
  // An interface without the preview page: its windows get "Not found".
  const PackedTable main_only(Files{{"/index.html", "<main page>"}});
  EXPECT_EQ(resolve_ui_asset_key(main_only.table(), "/document-preview.html"), "");
  EXPECT_EQ(resolve_ui_asset_key(main_only.table(), "/settings"), "/index.html");
}

TEST(UiAssets, LoadsExactBytesAndFailsClearlyWithoutAFile) {
  auto preview = load_ui_asset(site().table(), "/document-preview");
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->bytes, "<preview page>");
  EXPECT_EQ(preview->content_type, "text/html; charset=utf-8");
  auto empty = load_ui_asset(site().table(), "/empty.css");
  ASSERT_TRUE(empty) << empty.error();
  // An empty file is a success with no bytes, which must stay distinct from a file that is not
  // found.
  EXPECT_EQ(empty->bytes, "");

  PackedTable no_main_page(Files{{"/a.js", "a"}});
  EXPECT_EQ(resolve_ui_asset_key(no_main_page.table(), "/missing"), "");
  // The error names the path that was asked for, not a key tried on the way.
  EXPECT_EQ(load_ui_asset(no_main_page.table(), "/missing").error(), "asset not found: /missing");

  PackedTable damaged(Files{{"/index.html", "a page long enough to be worth a real Brotli stream"}});
  // One byte in the middle is flipped and the last two are cut off. The entry still holds the old
  // size, so it now also reaches past the end of the blob.
  damaged.blob[damaged.blob.size() / 2] ^= 0xff;
  damaged.blob.resize(damaged.blob.size() - 2);
  EXPECT_FALSE(load_ui_asset(damaged.table(), "/"));
}

TEST(UiAssets, PackedStreamIsSentAsItIsOnRequest) {
  auto packed = load_ui_asset(site().table(), "/document-preview", true);
  ASSERT_TRUE(packed) << packed.error();
  EXPECT_TRUE(packed->brotli);
  EXPECT_EQ(packed->key, "/document-preview.html");
  EXPECT_EQ(packed->content_type, "text/html; charset=utf-8");
  // Dereferenced without a check because site() is known to hold this key.
  const UiAssetEntry& entry = *std::find_if(site().entries.begin(), site().entries.end(),
                                            [](const UiAssetEntry& e) { return e.key == "/document-preview.html"; });
  // Compares with the raw slice of the blob, so packing the page again would not do. Using a plain
  // == keeps binary bytes out of the failure message.
  EXPECT_TRUE(packed->bytes ==
              std::string(reinterpret_cast<const char*>(site().blob.data() + entry.offset), entry.size));
  EXPECT_FALSE(load_ui_asset(site().table(), "/document-preview")->brotli);
}

// Names are compared without regard to case, and a weight of zero is a refusal. A wildcard counts
// only when br is not named: "gzip, *;q=0.1" admits it, "br; q=0.000, *" does not.
TEST(UiAssets, BrotliIsTakenWhenTheClientAdmitsIt) {
  struct Case {
    const char* header;
    bool accepted;
  };
  for (auto c : std::initializer_list<Case>{
           {"gzip, deflate, br", true},
           {"br", true},
           {"BR;q=0.5", true},
           {" gzip ,br ; q=1", true},
           {"*", true},
           {"gzip, *;q=0.1", true},
           {"", false},
           {"gzip, deflate", false},
           {"identity", false},
           {"br;q=0", false},
           {"br; q=0.000, *", false},  // named and refused: the wildcard does not bring it back
           {"*;q=0", false},
           {"brotli", false},
       }) {
    EXPECT_EQ(accepts_brotli(c.header), c.accepted) << c.header;
  }
}

// A fingerprint is the eight characters before the extension, after a dash and a non-empty name.
// In index-D1C-gfN1.css it is D1C-gfN1, which holds a dash itself, so it must be counted back from
// the dot and not split at the last dash.
TEST(UiAssets, OnlyFingerprintedFilesMayBeKept) {
  // The age is in seconds: 365 days of 86400 seconds.
  constexpr std::string_view kept = "public, max-age=31536000, immutable";
  struct Case {
    const char* key;
    bool kept;
  };
  for (auto c : std::initializer_list<Case>{
           {"/assets/index-BXfgvMey.js", true},
           {"/assets/index-D1C-gfN1.css", true},
           {"/assets/KaTeX_AMS-Regular-BQhdFMY1.woff2", true},
           {"/assets/chunk_a-_x-9AbCd.js", true},
           {"/index.html", false},
           {"/document-preview.html", false},
           {"/favicon.ico", false},
           {"/assets/index.js", false},
           {"/assets/index-short.js", false},
           {"/assets/index-BXfgvMe!.js", false},
           {"/assets/-BXfgvMey.js", false},
           {"/assets/index-BXfgvMey", false},
           {"/other/index-BXfgvMey.js", false},
       }) {
    EXPECT_EQ(ui_asset_cache_control(c.key), c.kept ? kept : std::string_view("no-store")) << c.key;
  }
}

// Upper-case extensions count too, as in /ICON.SVG. Only a dot in the last part of the path starts
// an extension, so /assets.d/LICENSE falls back to the general binary type.
TEST(UiAssets, ContentTypeFollowsTheExtension) {
  struct Case {
    const char* key;
    const char* type;
  };
  for (auto c : std::initializer_list<Case>{
           {"/index.html", "text/html; charset=utf-8"},
           {"/assets/main-1.js", "text/javascript; charset=utf-8"},
           {"/assets/main-1.css", "text/css; charset=utf-8"},
           {"/assets/KaTeX_Main-Regular-1.woff2", "font/woff2"},
           {"/assets/KaTeX_Main-Regular-1.woff", "font/woff"},
           {"/assets/KaTeX_Main-Regular-1.ttf", "font/ttf"},
           {"/favicon.ico", "image/x-icon"},
           {"/ICON.SVG", "image/svg+xml"},
           {"/logo.png", "image/png"},
           {"/assets.d/LICENSE", "application/octet-stream"},
       }) {
    EXPECT_EQ(ui_asset_content_type(c.key), c.type) << c.key;
  }
}

// The table compiled into the program holds the built interface byte for byte.
TEST(UiAssets, EmbeddedTableHoldsTheBuiltInterfaceExactly) {
  // Read from the source tree at run time, so rebuilding the interface with other content but not
  // the program makes this test fail.
  const fs::path dist = ::ostrel::test::source_dir() / "ui" / "dist";
  auto table = embedded_ui_assets();
  std::size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    ++files;
    // Keys are rooted at dist with forward slashes: dist/assets/a.js becomes /assets/a.js.
    std::string key = "/" + fs::relative(item.path(), dist).generic_string();
    auto asset = load_ui_asset(table, key);
    ASSERT_TRUE(asset) << asset.error();
    EXPECT_EQ(asset->key, key);
    EXPECT_TRUE(asset->bytes == read_file(item.path())) << key;
  }
  // The loop proves that each built file is in the table; equal counts then show that the table
  // holds nothing else.
  EXPECT_EQ(files, table.entries.size());
  // Under the page's policy an inline script would not run: every script is a file.
  auto page = load_ui_asset(table, "/");
  ASSERT_TRUE(page);
  // Matches an opening script tag with no src attribute before its closing bracket: <script
  // type="module"> is caught, <script type="module" src="/a.js"> is not.
  EXPECT_FALSE(std::regex_search(page->bytes, std::regex("<script(?![^>]*\\ssrc=)[^>]*>")))
      << "the main page holds an inline script";
}

// Scheme, host and port are kept, and path and query are dropped. The scheme is lowered while the
// host keeps its case. Anything but http and https gives an empty origin.
TEST(UiServiceOrigins, AddressesBecomeBareOrigins) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"https://connect.example.com", "https://connect.example.com"},
      {"https://connect.example.com/", "https://connect.example.com"},
      {"http://127.0.0.1:4567/config/us.json?x=1", "http://127.0.0.1:4567"},
      {"HTTPS://Files.Example.com:8443/a", "https://Files.Example.com:8443"},
      {"ftp://files.example.com", ""},
      {"not an address", ""},
      {"javascript:alert(1)", ""},
  };
  for (const auto& [address, origin] : cases) EXPECT_EQ(service_address_origin(address), origin) << address;
}

TEST(UiServiceOrigins, PolicyListsEachConfiguredOriginOnceAndShippedAddsNothing) {
  ostrel::test::TempHome home;
  // Has to come before the variables are set: with no service configured, the policy must equal
  // the one built without extra origins.
  EXPECT_EQ(ui_content_security_policy(9, ui_service_connect_origins()), ui_content_security_policy(9));
  home.set_env("OSTREL_REGION_US_CONNECT_DOMAIN", "http://127.0.0.1:4001");
  home.set_env("OSTREL_REGION_US_DOWNLOAD_DOMAIN", "http://127.0.0.1:4002");
  home.set_env("OSTREL_REGION_CN_TESSMAR_DOMAIN", "https://gateway.example.cn/");
  // Differs from the first address only by the closing slash, so both become the same origin and
  // four settings yield three entries.
  home.set_env("OSTREL_REGION_EU_CONNECT_DOMAIN", "http://127.0.0.1:4001/");
  auto origins = ui_service_connect_origins();
  EXPECT_EQ(origins, (std::vector<std::string>{"http://127.0.0.1:4001", "http://127.0.0.1:4002", "https://gateway.example.cn"}));
  // The port passed in appears in both ws addresses. The configured origins go to the end of
  // connect-src and touch no other part of the policy.
  EXPECT_EQ(ui_content_security_policy(9, origins),
            "script-src 'self'; connect-src 'self' ws://127.0.0.1:9 ws://localhost:9 document-preview: "
            "http://127.0.0.1:4001 http://127.0.0.1:4002 https://gateway.example.cn; "
            "img-src 'self' data: blob: http: https:; style-src 'self' 'unsafe-inline'; object-src 'none'; "
            "base-uri 'none'");
}
