/*
 * Loads the bytes behind a document's image sources and stores them in its images. Sources are
 * collected first, then a few worker threads read them from the web or from files under the
 * allowed roots, sharing one byte budget and one result map. The map is applied to the blocks only
 * after the workers have ended. An image that can't be loaded is skipped and doesn't fail the
 * export; only an error from the client factory does.
 */
#include "export/export_assets.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "export/export_markdown_text.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_open.hpp"
#include "infra/net/http_client.hpp"
#include "infra/net/url.hpp"
#include "infra/text/utf8.hpp"

namespace fs = std::filesystem;

namespace ostrel::chat_export {
namespace {

// The root `path` lies under (whole components, lexically) and the part below it.
std::optional<std::pair<fs::path, fs::path>> split_under_root(const fs::path& path, const ExportImageRoots& roots) {
  // Purely lexical: with root /data/s, /data/s/img/a.png gives img/a.png, while /data/s2/a.png
  // gives ../s2/a.png and is passed over, though a plain string prefix test would accept it.
  const fs::path normal = path.lexically_normal();
  std::vector<fs::path> candidates = {roots.session_dir};
  candidates.insert(candidates.end(), roots.mounted.begin(), roots.mounted.end());
  for (const fs::path& root : candidates) {
    if (root.empty()) continue;
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(root, ec);
    // The root is tried as configured and with its symlinks resolved, because the path may use
    // either spelling. If resolving fails, the configured one serves for both.
    for (const fs::path& spelling : {root.lexically_normal(), ec ? root.lexically_normal() : canonical}) {
      const fs::path relative = normal.lexically_relative(spelling);
      if (relative.empty() || *relative.begin() == "..") continue;
      return std::pair(root, relative == "." ? fs::path() : relative);
    }
  }
  return std::nullopt;
}

std::optional<std::string> read_local_image(const fs::path& path, const ExportImageRoots& roots) {
  auto placed = split_under_root(path, roots);
  // An empty remainder means the path is the root itself, which is a directory and not an image.
  if (!placed || placed->second.empty()) return std::nullopt;
  auto fd = infra::open_file_beneath(placed->first, placed->second, O_RDONLY);
  if (!fd) return std::nullopt;
  auto bytes = infra::read_fd_bytes(fd->get(), kExportImageMaxBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> fetch_web_image(const std::string& url, const ExportAssetClient& client) {
  infra::HttpRequest request{.method = "GET",
                             .url = url,
                             .connect_timeout = client.connect_timeout,
                             .total_timeout = client.total_timeout,
                             .follow_redirects = true,
                             .max_redirects = kExportImageMaxRedirects,
                             .public_addresses_only = true,
                             .ca_file = client.ca_file};
  std::string body;
  bool over_cap = false;
  auto response = infra::http_stream(request, [&](std::string_view chunk) {
    // Tested before appending, so the body doesn't grow past the cap; a body of exactly the cap is
    // accepted. Returning false asks for a stop, and `over_cap` makes sure the partial body is
    // dropped whatever the call then reports.
    if (body.size() + chunk.size() > kExportImageMaxBytes) {
      over_cap = true;
      return false;
    }
    body.append(chunk);
    return true;
  });
  if (!response || over_cap) return std::nullopt;
  if (response->status >= 400 && response->status <= 599) return std::nullopt;
  return body;
}

}  // namespace

// Takes the whole amount or nothing. A failed exchange reloads `left`, so the test runs again on
// the current value: with 10 left and two threads taking 6, one leaves 4 and the other is refused.
// A refusal spends nothing, so a smaller image may still fit.
bool ExportImageBudget::take(std::uint64_t bytes) {
  std::uint64_t left = left_.load();
  do {
    if (bytes > left) return false;
  } while (!left_.compare_exchange_weak(left, left - bytes));
  return true;
}

// Doesn't fail itself; the expected type lets a client factory report an error, which
// resolve_export_document_assets passes on.
std::expected<ExportAssetClient, std::string> build_export_asset_http_client() {
  return ExportAssetClient{.connect_timeout = infra::slow_constant(std::chrono::milliseconds(5000)),
                           .total_timeout = infra::slow_constant(std::chrono::milliseconds(20000)),
                           .ca_file = infra::test_ca_file()};
}

std::optional<std::string> read_export_image_bytes(std::string_view source, const ExportImageRoots& roots,
                                                   const ExportAssetClient& client, ExportImageBudget& budget) {
  const std::string trimmed(infra::trim_whitespace(source));
  if (trimmed.empty()) return std::nullopt;
  std::optional<std::string> bytes;
  const auto scheme = infra::url_scheme(trimmed);
  // Sources with any other scheme, such as data:, match neither branch and yield nothing.
  if (scheme == "http" || scheme == "https") {
    bytes = fetch_web_image(trimmed, client);
  } else if (!scheme || *scheme == "file") {
    // `file:` URLs with another host resolve to nothing.
    if (auto path = resolve_export_local_image_path(trimmed, roots.session_dir)) bytes = read_local_image(*path, roots);
  }
  // The budget is charged with the actual size, known only after reading, so an image that no
  // longer fits is read and then dropped.
  if (!bytes || !budget.take(bytes->size())) return std::nullopt;
  return bytes;
}

void apply_export_document_image_data(std::vector<ExportDocumentBlock>& blocks,
                                      const std::map<std::string, std::string>& data) {
  for_each_export_image(blocks, [&](ExportImage& image) {
    // The key must be trimmed just as the worker trims it when storing, or the lookup would miss.
    // Images without an entry stay unchanged, and several images with one source all get the data.
    auto found = data.find(std::string(infra::trim_whitespace(image.src)));
    if (found != data.end()) image.data = found->second;
  });
}

std::expected<void, std::string> resolve_export_document_assets(ExportDocument& document,
                                                                const ExportImageRoots& roots,
                                                                const ExportAssetClientFactory& make_client) {
  std::vector<std::string> sources;
  collect_export_document_image_sources(document.blocks, sources);
  // Returns before the factory runs, so a document without images can't fail on the client.
  if (sources.empty()) return {};
  auto client = make_client();
  if (!client) return std::unexpected(client.error());

  ExportImageBudget budget;
  std::map<std::string, std::string> data;
  std::mutex mutex;
  std::size_t next = 0;
  // The lock covers only picking a source and storing a result, so reads run side by side. When
  // the budget is short, which images get in depends on the order in which reads finish.
  auto worker = [&] {
    for (;;) {
      std::string source;
      {
        std::lock_guard lock(mutex);
        if (next == sources.size()) return;
        source = sources[next++];
      }
      auto bytes = read_export_image_bytes(source, roots, *client, budget);
      if (!bytes) continue;
      std::lock_guard lock(mutex);
      data[std::string(infra::trim_whitespace(source))] = std::move(*bytes);  // later finishes replace earlier
    }
  };
  {
    // Leaving this block joins the threads, so `data` can be read below without the lock.
    std::vector<std::jthread> workers;
    const std::size_t count = std::min(kExportImageFetchesAtOnce, sources.size());
    for (std::size_t i = 0; i < count; ++i) workers.emplace_back(worker);
  }
  apply_export_document_image_data(document.blocks, data);
  return {};
}

}  // namespace ostrel::chat_export
