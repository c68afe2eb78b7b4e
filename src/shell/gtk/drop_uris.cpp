/*
 * Turns a drag's URI list into local paths, skipping each entry that fails a check and keeping the
 * rest in order.
 */
#include "shell/gtk/drop_uris.hpp"

#include <glib.h>

#include <memory>
#include <string_view>

namespace ostrel::shell {
namespace {

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

}  // namespace

std::vector<std::string> local_paths_from_uris(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    gchar* host_out = nullptr;
    // Refuses anything but "file:" URIs, and escapes that decode to "/" or NUL.
    GText path(g_filename_from_uri(uri.c_str(), &host_out, nullptr));
    // Owned before the checks, so every `continue` frees it.
    GText host(host_out);
    if (!path) continue;
    if (host && std::string_view(host.get()) != "localhost") continue;
    if (!g_path_is_absolute(path.get())) continue;
    paths.emplace_back(path.get());
  }
  return paths;
}

}  // namespace ostrel::shell
