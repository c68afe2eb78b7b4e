#include "shell/ui_assets.hpp"

#include <array>
#include <utility>

namespace ostrel::shell {
namespace {

// Until the interface is bundled, the page proves the window's link to the
// core: it presents the token from its fragment and makes one call.
constexpr std::string_view kPlaceholderPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Ostrel</title></head>
<body><p>Ostrel is running. The interface is not bundled in this build.</p>
<p id="bridge-status"></p>
<script>
(function () {
  var status = document.getElementById("bridge-status");
  var match = /(?:^#|&)token=([^&]*)/.exec(location.hash);
  if (!match) return;
  var socket = new WebSocket("ws://" + location.host + "/bridge");
  socket.onopen = function () {
    socket.send(JSON.stringify({ token: decodeURIComponent(match[1]) }));
    socket.send(JSON.stringify({ id: 1, cmd: "get_app_paths", args: {} }));
  };
  socket.onmessage = function (message) {
    var frame = JSON.parse(message.data);
    if (frame.id === 1) status.textContent = frame.ok ? "Connected to the core." : "The core refused the call.";
  };
  socket.onclose = function () { status.textContent = "Not connected to the core."; };
})();
</script></body></html>
)";;

constexpr std::array<std::pair<std::string_view, UiAsset>, 1> kAssets = {{
    {"/index.html", {"text/html; charset=utf-8", kPlaceholderPage}},
}};

}  // namespace

const UiAsset* find_ui_asset(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const auto& [asset_path, asset] : kAssets) {
    if (asset_path == path) return &asset;
  }
  return nullptr;
}

}  // namespace ostrel::shell
