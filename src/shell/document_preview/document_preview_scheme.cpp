/*
 * Answers one request for a previewed document: the method is checked, the id is read from the
 * URL, the session's record is copied from the table, and its bytes go out from an open file or
 * from memory. A local file is checked twice, first by its path and then on the opened descriptor,
 * because the file at that path can change in between. Each failure becomes a text response with
 * its own status: 405 for the method, 400 for the URL, 404 for an unknown session, 403 for a
 * refused file and 500 for a failed read.
 */
#include "shell/document_preview/document_preview_scheme.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "infra/files/confined_folders.hpp"
#include "infra/log/log.hpp"
#include "infra/net/url.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::shell {
namespace {

constexpr std::string_view kAllowOrigin = "Access-Control-Allow-Origin";

// Empty segments are dropped, so "/abc//content/" gives "abc" and "content". The views point into
// `path`, which must outlive them.
std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

// An empty host counts as loopback, which leaves such a URL only the path form.
bool is_loopback_host_name(std::string_view host) {
  return host.empty() || host == "localhost" || host.ends_with(".localhost");
}

// The id as written in the URL: never percent-decoded or case-changed.
std::optional<std::string> document_id_of(std::string_view url) {
  auto parts = infra::parse_url(url);
  if (!parts) return std::nullopt;
  auto segments = path_segments(parts->raw_path);
  std::string_view host = infra::trim_whitespace(parts->host);
  if (!is_loopback_host_name(host) && !segments.empty() && segments.front() == "content") return std::string(host);
  // The path form needs exactly two segments: "/abc/content" gives "abc". It is also tried under
  // another host when the path does not start with "content".
  if (segments.size() == 2 && segments[1] == "content") return std::string(segments[0]);
  return std::nullopt;
}

// The registered file opened for its bytes: never through a link at the file
// itself (one swapped in since it was registered is refused), beneath its
// session folder when it lies in one, and only a regular file, never waited
// on. The limit holds for the file as opened, and only that many bytes are sent.
std::expected<std::shared_ptr<UriSchemeFileBody>, UriSchemeResponse> open_local_preview(
    const std::filesystem::path& path) {
  auto failed = [](int error) {
    return std::unexpected(text_response(500, "failed to read preview file: " + infra::file_error_text(error)));
  };
  // O_NOFOLLOW makes a link at the file itself fail with ELOOP, and O_NONBLOCK keeps the open from
  // hanging on a FIFO without a writer. fstat then describes this very descriptor, whatever
  // happens to the path afterwards.
  auto fd = infra::open_for_reading(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!fd && fd.error() == ELOOP) return std::unexpected(text_response(403, "preview path is a symlink"));
  if (!fd) return failed(fd.error());
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return failed(errno);
  if (!S_ISREG(info.st_mode)) return std::unexpected(text_response(403, "preview path is not a regular file"));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // A file of exactly 104,857,600 bytes still passes; one byte more is refused.
  if (size > kPreviewMaxBytes) return std::unexpected(text_response(403, "preview file is larger than 100 MB"));
  return std::make_shared<UriSchemeFileBody>(UriSchemeFileBody{std::move(*fd), size});
}

}  // namespace

// The allow-origin header lets a page of another origin read the error text instead of seeing only
// a failed request.
UriSchemeResponse text_response(int status, std::string_view text) {
  return UriSchemeResponse{
      .status = status,
      .headers = {{"Content-Type", "text/plain; charset=utf-8"}, {std::string(kAllowOrigin), "*"}},
      .body = std::string(text),
  };
}

UriSchemeResponse binary_response(std::string_view mime, std::string bytes) {
  return UriSchemeResponse{
      .status = 200,
      .headers = {{"Content-Type", std::string(mime)}, {std::string(kAllowOrigin), "*"}},
      .body = std::move(bytes),
  };
}

UriSchemeResponse handle_document_preview_protocol(DocumentPreviewState& state, const UriSchemeRequest& request) {
  // Answered before the URL is looked at, so a preflight gets its 204 even for an id that is not
  // registered.
  if (request.method == "OPTIONS") return UriSchemeResponse{.status = 204, .headers = {{std::string(kAllowOrigin), "*"}}};
  const bool head = request.method == "HEAD";
  if (!head && request.method != "GET") return text_response(405, "method not allowed");

  auto document_id = document_id_of(request.url);
  if (!document_id) return text_response(400, "invalid document preview URL");
  auto file = preview_file_for_protocol(state, *document_id);
  if (!file) return text_response(404, "document preview session not found");

  const auto* local = std::get_if<LocalPreviewContent>(&file->content);
  if (local) {
    if (auto checked = validate_regular_file(local->path); !checked) return text_response(403, checked.error());
  }
  // HEAD ends here with the type and an empty body; the file has been checked by path but is not
  // opened.
  if (head) return binary_response(file->mime, {});

  if (local) {
    auto opened = open_local_preview(local->path);
    if (!opened) {
      infra::log_args("ERROR", "[document-preview] failed to read content (document_id={}, content={}): {}",
                      *document_id, preview_content_label(file->content), opened.error().body);
      return std::move(opened.error());
    }
    infra::log_args("INFO", "[document-preview] served content (document_id={}, bytes={})", *document_id,
                    (*opened)->length);
    // The string body stays empty for a local file: the descriptor and its length travel in
    // `file`, so the content is not read into memory here.
    UriSchemeResponse answer = binary_response(file->mime, {});
    answer.file = std::move(*opened);
    return answer;
  }
  std::string body;
  const auto& memory = std::get<MemoryPreviewContent>(file->content);
  // The bytes are copied because the string is const and shared with the session's record. A null
  // pointer gives an empty 200 answer.
  if (memory.bytes) body = *memory.bytes;
  infra::log_args("INFO", "[document-preview] served content (document_id={}, bytes={})", *document_id, body.size());
  return binary_response(file->mime, std::move(body));
}

}  // namespace ostrel::shell
