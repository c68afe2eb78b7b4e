/*
 * Serves one web_fetch call, either by streaming a URL into a file the caller named or by keeping
 * a page as markdown in a shared cache. tool_web_fetch checks the input and picks the mode. Save
 * mode streams into a temporary file that replaces the target at the end. Markdown mode first
 * settles the page's file stem, from which the cache path, the session path and the index entry
 * all derive, then fills the cache if needed and lets place_and_describe add sidecars, session
 * copy and result. What one call leaves in the cache folder decides whether a later one makes a
 * request.
 */
#include "tools/web_fetch/tool_web_fetch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/core.h>

#include "infra/files/beside_target_temps.hpp"
#include "infra/files/confined_folders.hpp"
#include "documents/download_support.hpp"
#include "documents/registry.hpp"
#include "infra/config/settings.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/net/http_client.hpp"
#include "infra/net/http_status_text.hpp"
#include "infra/text/charset.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "tools/web_fetch/fetch_limits.hpp"
#include "tools/web_fetch/fetch_patent_meta.hpp"
#include "tools/web_fetch/page_transfer.hpp"
#include "tools/web_fetch/web_fetch_metadata.hpp"
#include "tools/web_fetch/web_fetch_naming.hpp"

namespace ostrel::tools::tool_web_fetch {
namespace {

namespace fs = std::filesystem;
namespace download_support = documents::download_support;
namespace registry = documents::registry;
using infra::Json;

// Limits the preview by lines only; a single long line is kept whole.
constexpr std::size_t kPreviewLines = 20;
// Bytes of the stem kept when a digest is added. With "_" and 8 hex digits the new stem has at
// most 111 + 9 = 120 bytes, before ".md".
constexpr std::size_t kCollisionStemBytes = 111;

std::string system_text(int error) { return infra::file_error_text(error); }

// The decoding is lossy, so the text is for the JSON result and not for opening the file again.
std::string path_text(const fs::path& path) { return infra::utf8_decode_lossy(path.string()); }

std::string_view without_scheme(std::string_view url) {
  if (url.starts_with("https://")) return url.substr(8);
  if (url.starts_with("http://")) return url.substr(7);
  return url;
}

// At most `max_bytes` of `text`, never cutting a character.
std::string_view utf8_cut(std::string_view text, std::size_t max_bytes) {
  // Moves on by whole characters and stops before the one that would pass the limit: with a limit
  // of 4, "abcé" (5 bytes) gives "abc". The loop relies on a character length of at least 1.
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t length = infra::utf8_char_length(text, end);
    if (end + length > max_bytes) break;
    end += length;
  }
  return text.substr(0, end);
}

// Apart from the scheme the comparison is exact, so a different path case or a final slash counts
// as another page. The candidates matter because load_or_create_metadata adds the URL of each
// later fetch to them.
bool sidecar_names_url(const registry::DocumentMetadata& metadata, std::string_view url) {
  const std::string_view target = without_scheme(url);
  if (without_scheme(metadata.url) == target) return true;
  for (const auto& candidate : metadata.canonical_url_candidates)
    if (without_scheme(candidate) == target) return true;
  return false;
}

// The file stem of the page. Two URLs can map to one stem ("a/b" and "a?b",
// long URLs that differ past the cut); when a sidecar of that stem names
// another page, this URL gets the stem cut short plus a digest of the URL,
// so neither page is ever served for the other. Patent stems, matching
// sidecars and stems without a sidecar keep their plain name. The cache's
// sidecar read on the way comes with the stem, so it is read once a fetch.
struct PageStem {
  std::string stem;
  // Set only for a sidecar found in the cache folder. One found in the session's folder serves the
  // comparison and is then dropped, since place_and_describe takes this value for the cache's own.
  std::optional<registry::DocumentMetadata> cache_metadata;
};
PageStem page_stem(std::string_view url, const ResolvedPatentMeta& meta, const fs::path& cache_dir,
                   const fs::path& downloads_dir) {
  std::string stem = build_fetch_file_stem(url, meta);
  // Only the plain mapping of a URL to a name is checked for collisions; a stem that differs from
  // it was built from patent data and returns at once.
  if (stem != url_to_filename(url)) return {std::move(stem), std::nullopt};
  // With an error_code, exists answers false instead of throwing, so a folder that cannot be
  // examined counts as having no sidecar.
  std::error_code error;
  fs::path document = cache_dir / (stem + ".md");
  const bool in_cache = fs::exists(registry::metadata_path_for(document), error);
  // The session's folder is asked only when the cache has no sidecar, which covers a page the
  // cache has lost but this session still holds.
  if (!in_cache) {
    document = downloads_dir / (stem + ".md");
    if (!fs::exists(registry::metadata_path_for(document), error)) return {std::move(stem), std::nullopt};
  }
  auto metadata = registry::load_metadata(document);
  // A sidecar that does not load names no page, so there is nothing to collide with and the plain
  // stem stays.
  if (!metadata) return {std::move(stem), std::nullopt};
  if (sidecar_names_url(*metadata, url))
    return {std::move(stem), in_cache ? std::optional(std::move(*metadata)) : std::nullopt};
  // The digest leaves out the scheme, in step with sidecar_names_url, so both schemes of a URL
  // reach the same file. No sidecar goes along, because the one just read belongs to the other
  // page.
  return {fmt::format("{}_{}", utf8_cut(stem, kCollisionStemBytes), infra::sha256_hex(without_scheme(url)).substr(0, 8)),
          std::nullopt};
}

// Lines as the sidecar counts them: split at line feeds, a carriage return
// before a line feed dropped, no empty line after a final line feed.
std::string preview_of(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  // For "a\r\nb\n" the first round adds "a", the second a line feed and "b"; `at` then equals the
  // size, so the final line feed adds no empty line.
  for (std::size_t line = 0; line < kPreviewLines && at < text.size(); ++line) {
    std::size_t end = text.find('\n', at);
    std::string_view piece = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (end != std::string_view::npos && piece.ends_with('\r')) piece.remove_suffix(1);
    if (line > 0) out += '\n';
    out += piece;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return out;
}

std::string hint_text(bool cached, const std::string& path) {
  return fmt::format(
      "{} - File ready at: {}\\nUse files tool only with `path_ref` handles explicitly listed in `path_handles`. "
      "Structure shows section line ranges. Read with adaptive windows (default 320, cap 2,000), follow "
      "`next_read_request` when present, and use checklist coverage for completeness tasks.",
      cached ? "✓ CACHED" : "✓ DOWNLOADED", path);
}

Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// Gives a length only when the whole header is a decimal number that fits 64 bits: "1024" gives
// 1024, while an empty text, "12 34" or an overflowing number gives none. The size is then unknown
// and the running count in on_chunk enforces the cap.
std::optional<std::uint64_t> declared_length(const infra::HttpResponse& head) {
  auto text = head.header("content-length");
  if (!text) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// Answers 0 or an errno value. A write may take fewer bytes than offered, so the rest is offered
// again: if 60 of 100 are taken, the next round sends the last 40. A write interrupted by a signal
// is simply repeated.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing without an error would keep the loop running forever, so it is
    // reported as an I/O error.
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The result for a page whose cached copy is at `cache_path`: steps after the
// page is in the cache (sidecars, session copy, preview, index).
std::expected<Json, std::string> place_and_describe(const runtime::ToolSessionState& session, const std::string& url,
                                                    const ResolvedPatentMeta& meta, const std::string& stem,
                                                    const fs::path& downloads_dir, const fs::path& cache_path,
                                                    const fs::path& session_path, bool cached,
                                                    std::optional<registry::DocumentMetadata> cache_sidecar) {
  (void)session;
  // Has to come before the copy, so that a sidecar copied along already holds this URL and the
  // patent fields. The sidecar page_stem read is handed over to spare a second read; without one
  // the callee looks on disk.
  auto cache_metadata =
      load_or_create_metadata(cache_path, url, meta.patent_id, meta.patent_number, std::move(cache_sidecar));
  if (!cache_metadata) return std::unexpected(cache_metadata.error());
  auto placed = download_support::materialize_cached_document(cache_path, session_path);
  if (!placed) return std::unexpected(placed.error());
  // A sidecar copied just now is the cache's, completed above: nothing to fill.
  if (!placed->sidecar_copied) {
    // The session has a sidecar of its own, or none, so it is completed separately. No loaded
    // value is passed, since the one at hand was the cache's.
    if (auto session_metadata = load_or_create_metadata(session_path, url, meta.patent_id, meta.patent_number);
        !session_metadata)
      return std::unexpected(session_metadata.error());
  }
  // The preview comes from the session's copy, the file the result points to. Text that is not
  // UTF-8 ends the call before the index is touched, but the copy and sidecars made so far stay.
  auto text = infra::read_file_bytes(session_path);
  if (!text) return std::unexpected(system_text(text.error()));
  if (!infra::is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));

  // The index is a convenience for later turns; the page is there without it.
  (void)download_support::update_download_index(downloads_dir, stem, url, cache_path, session_path,
                                                cache_metadata->downloaded_at, cache_metadata->file_size,
                                                cache_metadata->line_count, cache_metadata->char_count);
  const std::string file_path = path_text(session_path);
  return Json{{"success", true},
              {"url", url},
              {"cached", cached},
              {"patent_id", optional_text(meta.patent_id)},
              {"patent_number", optional_text(meta.patent_number)},
              {"file_path", file_path},
              {"line_count", cache_metadata->line_count},
              {"char_count", cache_metadata->char_count},
              {"sections", registry::format_sections_summary(cache_metadata->sections)},
              {"preview", preview_of(*text)},
              {"hint", hint_text(cached, file_path)}};
}

}  // namespace

std::optional<std::string> reader_base_url() {
  auto value = infra::non_empty_env_var("OSTREL_WEB_READER_BASE_URL");
  // A value of blanks only counts as unset. The slash is added only if missing, because the page
  // URL is appended with no separator.
  if (!value || value->find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  if (!value->ends_with('/')) *value += '/';
  return value;
}

std::expected<Json, std::string> tool_web_fetch(const Json& input, const runtime::ToolSessionState& session,
                                                std::stop_token stop) {
  // Checked before the record is read, so a call with the old key is pointed to 'save_to_ref'
  // rather than given a general parsing error.
  if (input.is_object() && input.contains("save_to"))
    return std::unexpected(std::string(
        "PATH_HANDLE_REQUIRED: web_fetch uses 'save_to_ref' with a session-scoped handle path; legacy 'save_to' is "
        "unsupported"));
  auto args = infra::read_json<FetchArgs>(input);
  if (!args) return std::unexpected(args.error());
  if (!args->url.starts_with("http://") && !args->url.starts_with("https://"))
    return std::unexpected(
        std::string("web_fetch only supports URLs. Use 'files' tool with action='cat' for local files."));
  // Presence decides, not content: an empty handle still selects save mode and is left to the
  // handle resolver.
  if (args->save_to_ref) return fetch_url_and_save(session, args->url, *args->save_to_ref, std::move(stop));
  return fetch_url(session, args->url, std::move(stop));
}

std::expected<Json, std::string> fetch_url_and_save(const runtime::ToolSessionState& session, const std::string& url,
                                                    const std::string& save_to_ref, std::stop_token stop) {
  // The handle is resolved for writing before any request, so a refused target costs no transfer.
  auto target = runtime::resolve_handle_ref(session, save_to_ref, runtime::FsPathIntent::write);
  if (!target) return std::unexpected(target.error());
  if (target->has_parent_path()) {
    if (auto made = infra::create_folders(target->parent_path()); !made) return std::unexpected(system_text(made.error()));
  }
  const FetchLimits limits = read_fetch_limits();
  infra::HttpRequest request = model_url_request(url, kDownloadUserAgent, limits);

  // The body goes to a file beside the target, renamed over it once whole:
  // a failed or cut transfer leaves the target as it was.
  const infra::BesideTargetTemp temp_file(*target);
  const fs::path& temp = temp_file.path();
  // Shared by the two places that may open the file: on_headers, and the late case after the
  // transfer.
  auto open_temp = [&]() {
    // O_EXCL makes the open fail if the name is already taken, so no existing file is written
    // into. The umask narrows 0666 for a new file, while the fchmod below sets the old target's
    // mode exactly.
    auto opened = infra::open_for_writing(temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
    // An existing target keeps its mode (a link there is replaced, and so is its mode).
    if (struct stat info {}; opened && ::lstat(target->c_str(), &info) == 0 && S_ISREG(info.st_mode))
      ::fchmod(opened->get(), info.st_mode & 07777);
    return opened;
  };
  // Removes the temporary file on every early return after this point. It is declared before
  // `file`, so the descriptor is closed first and the name removed after. `kept` is set only after
  // the rename, when the content lives under the target's name.
  struct TempGuard {
    const fs::path& path;
    bool kept = false;
    ~TempGuard() {
      if (!kept) (void)infra::remove_file(path);
    }
  } temp_guard{temp};

  // Shared by the two callbacks and the checks after the transfer. on_chunk can answer only true
  // or false, so the reason for a refusal is left in over_cap or local_error. A status of 0 stands
  // for no head seen yet.
  long status = 0;
  std::optional<std::uint64_t> expected_size;
  infra::UniqueFd file;
  bool created = false;
  bool over_cap = false;
  std::optional<std::string> local_error;
  std::uint64_t written = 0;
  auto on_headers = [&](const infra::HttpResponse& head) {
    status = head.status;
    // The body of an error answer is not saved: no file is opened, and on_chunk then refuses the
    // chunks because `created` is false.
    if (status < 200 || status > 299) return;
    expected_size = declared_length(head);
    // A declared length over the cap is refused before a file exists. A length equal to the cap
    // passes.
    if (expected_size && *expected_size > limits.max_body_bytes) {
      over_cap = true;
      return;
    }
    auto opened = open_temp();
    if (!opened) local_error = system_text(opened.error());
    else file = std::move(*opened);
    created = static_cast<bool>(file);
  };
  auto on_chunk = [&](std::string_view chunk) {
    if (!created || over_cap || local_error) return false;
    // Compared by subtraction because a sum could overflow; `written` never exceeds the cap, so
    // the difference cannot wrap. With a cap of 100 and 90 written, a chunk of 10 fits and one of
    // 11 is refused whole.
    if (chunk.size() > limits.max_body_bytes - written) {
      over_cap = true;
      return false;
    }
    if (int error = write_all(file.get(), chunk)) {
      local_error = system_text(error);
      return false;
    }
    written += chunk.size();
    return true;
  };
  auto sent = infra::http_stream(request, on_chunk, stop, on_headers);
  // A head that never arrived means a transport failure; otherwise the status decides first.
  if (status != 0 && (status < 200 || status > 299))
    return std::unexpected(fmt::format("Download failed: HTTP {}", status_with_reason(status)));
  // These two causes are examined before `sent`, so a transfer that on_chunk refused is reported
  // by its real reason and not by the client's wording for a broken transfer.
  if (over_cap) {
    return std::unexpected(fmt::format("Download failed: body exceeds WEB_FETCH_MAX_BYTES ({} bytes)", limits.max_body_bytes));
  }
  if (local_error) return std::unexpected(*local_error);
  if (!sent) return std::unexpected(transfer_error_text(sent.error(), limits));
  if (!created) {
    // A 2xx answer whose head came only with the end of the transfer.
    auto opened = open_temp();
    if (!opened) return std::unexpected(system_text(opened.error()));
    // on_chunk took nothing while `created` was false, so the target becomes an empty file and
    // "size_bytes" is 0.
    file = std::move(*opened);
  }
  // Some file systems report a failed write only at close, so the result is checked before the
  // target is replaced. release gives up ownership, which keeps UniqueFd from closing the
  // descriptor twice.
  if (::close(file.release()) != 0) return std::unexpected(system_text(errno));
  if (auto moved = infra::rename_entry(temp, *target); !moved) return std::unexpected(system_text(moved.error()));
  temp_guard.kept = true;
  return Json{{"success", true},
              {"url", url},
              {"saved_to_ref", save_to_ref},
              {"saved_to", path_text(*target)},
              {"size_bytes", written},
              {"expected_size", expected_size ? Json(*expected_size) : Json(nullptr)}};
}

std::expected<Json, std::string> fetch_url(const runtime::ToolSessionState& session, const std::string& url,
                                           std::stop_token stop) {
  auto cache_dir = infra::cache_downloads_dir();
  if (!cache_dir) return std::unexpected(cache_dir.error());
  auto downloads_dir = download_support::get_session_downloads_dir(session);
  if (!downloads_dir) return std::unexpected(downloads_dir.error());
  const ResolvedPatentMeta meta = resolve_fetch_patent_meta(session, url);
  auto [stem, cache_sidecar] = page_stem(url, meta, *cache_dir, *downloads_dir);
  const fs::path cache_path = *cache_dir / (stem + ".md");
  const fs::path session_path = *downloads_dir / (stem + ".md");

  // A session may hold a page the shared cache has lost: put it back.
  std::error_code error;
  if (fs::exists(session_path, error) && !fs::exists(cache_path, error)) {
    (void)download_support::ensure_link_or_copy(session_path, cache_path);
    const fs::path session_sidecar = registry::metadata_path_for(session_path);
    // Hides the outer cache_sidecar, which is loaded metadata, while this is a path. A sidecar put
    // back here is not in the outer one, so load_or_create_metadata reads it from disk.
    const fs::path cache_sidecar = registry::metadata_path_for(cache_path);
    if (fs::exists(session_sidecar, error) && !fs::exists(cache_sidecar, error))
      (void)download_support::ensure_link_or_copy(session_sidecar, cache_sidecar);
  }

  // Asked after the step above, so a page that was put back counts as cached and needs no request.
  // If putting it back failed, the page is fetched like a new one.
  const bool cached = fs::exists(cache_path, error);
  if (!cached) {
    auto markdown = read_page_markdown(url, read_fetch_limits(), stop);
    if (!markdown) return std::unexpected(markdown.error());
    // Reached only with a page read to its end. An entry in the cache is served without a request
    // later on, so a failed read must not leave one.
    if (auto written = infra::write_file_in_place(cache_path, *markdown); !written)
      return std::unexpected(written.error());
  }
  return place_and_describe(session, url, meta, stem, *downloads_dir, cache_path, session_path, cached,
                            std::move(cache_sidecar));
}

}  // namespace ostrel::tools::tool_web_fetch
