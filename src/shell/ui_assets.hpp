#pragma once
// The web interface's files, embedded in the program: request path -> bytes
// and content type. Until the interface is bundled the table holds one
// placeholder page, which connects to the bridge with the window's token and
// says whether the core answered.
#include <string_view>

namespace ostrel::shell {

struct UiAsset {
  std::string_view content_type;
  std::string_view bytes;
};

// The asset served at `path` (the request target without its query); "/" is
// "/index.html". Null when the table has no such file.
const UiAsset* find_ui_asset(std::string_view path);

}  // namespace ostrel::shell
