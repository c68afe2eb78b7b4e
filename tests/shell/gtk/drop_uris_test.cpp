// A drag's URI list turned into the local files it names.
#include <gtest/gtest.h>

#include "shell/gtk/drop_uris.hpp"

namespace {

using ostrel::shell::local_paths_from_uris;
using Paths = std::vector<std::string>;

// An empty paths list means that none of the URIs survives, not that the call fails.
struct Case {
  const char* name;
  Paths uris;
  Paths paths;
};

// An escaped slash is refused because decoding a%2Fb would turn one file name into two path parts.
// In the mixed list three URIs give two paths: the web link is dropped and leaves no gap.
TEST(DropUris, KeepsOnlyLocalFilesAsAbsolutePaths) {
  const Case cases[] = {
      {"plain file", {"file:///home/u/report.pdf"}, {"/home/u/report.pdf"}},
      {"escapes decoded", {"file:///home/u/My%20Notes/%E6%8A%A5%E5%91%8A.md"}, {"/home/u/My Notes/报告.md"}},
      {"localhost host", {"file://localhost/tmp/a.txt"}, {"/tmp/a.txt"}},
      {"other host", {"file://fileserver/share/a.txt"}, {}},
      {"web link", {"https://example.com/a.pdf"}, {}},
      {"not a URI", {"/home/u/a.txt", ""}, {}},
      {"relative", {"file:a.txt"}, {}},
      {"escaped slash", {"file:///home/u/a%2Fb"}, {}},
      {"escaped NUL", {"file:///home/u/a%00b"}, {}},
      {"mixed list keeps order",
       {"file:///b.png", "https://x/y", "file:///a%20b/c.xlsx"},
       {"/b.png", "/a b/c.xlsx"}},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(local_paths_from_uris(c.uris), c.paths) << c.name;
}

}  // namespace
