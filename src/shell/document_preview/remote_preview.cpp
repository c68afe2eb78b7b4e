/*
 * Turns a remote URL into a registered preview session and an open preview. The URL passes one
 * gate that demands HTTPS and an allowed host, and each redirect target goes back through that
 * same gate. The download loop decides on the response head whether to go on, using the classifier
 * and the file name resolver, and gathers the body in memory under a size cap and one deadline.
 * Only a finished download is registered as a session, because the window or page is opened by the
 * session's id. Errors travel back as texts. The compiled host patterns are shared between calls
 * behind a mutex.
 */
#include "shell/document_preview/remote_preview.hpp"

#include <array>
#include <limits>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "infra/config/service_regions.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/log/log.hpp"
#include "infra/net/http_client.hpp"
#include "infra/net/http_status_text.hpp"
#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::shell {
namespace {

constexpr std::string_view kTooLarge = "Remote preview file is larger than 100 MiB";
constexpr std::size_t kFileNameChars = 120;

// Accepts lowercase text only, so the caller lowercases first. Empty labels are refused:
// ".a.test", "a.test." and "a..test" all fail.
bool is_domain_name(std::string_view domain) {
  if (domain.empty() || domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string_view::npos) {
    return false;
  }
  for (char c : domain) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
  }
  return true;
}

// "^(?:[a-z0-9-]+\.)*(?:<domain>|...)$"; none when no domain is configured.
std::optional<std::string> allowed_host_pattern(std::string_view setting) {
  // The setting "Files.test, docs.test" becomes "^(?:[a-z0-9-]+\.)*(?:files\.test|docs\.test)$".
  // That matches "files.test" and "eu.files.test" but not "myfiles.test", because anything in
  // front has to end in a dot.
  std::vector<std::string> domains;
  std::size_t start = 0;
  // A comma at the very end leaves start equal to the size, which gives one empty piece that is
  // skipped. The next start is then past the size and ends the loop.
  while (start <= setting.size()) {
    std::size_t end = setting.find(',', start);
    if (end == std::string_view::npos) end = setting.size();
    std::string domain = infra::ascii_lowercase(infra::trim_whitespace(setting.substr(start, end - start)));
    if (!domain.empty()) {
      if (is_domain_name(domain)) {
        std::string escaped;
        // is_domain_name has let through only letters, digits, "-" and ".", so the dot is the one
        // character that needs escaping in the pattern.
        for (char c : domain) escaped += c == '.' ? std::string("\\.") : std::string(1, c);
        domains.push_back(std::move(escaped));
      } else {
        infra::log_args("WARN", "[document-preview] Skipping remote preview domain that is not a host name: {}", domain);
      }
    }
    start = end + 1;
  }
  if (domains.empty()) return std::nullopt;
  return fmt::format("^(?:[a-z0-9-]+\\.)*(?:{})$", fmt::join(domains, "|"));
}

// Compiled once per setting value (the setting does not change while the
// application runs; tests change it between cases).
bool host_allowed(std::string_view host) {
  static std::mutex mutex;
  static std::map<std::string, std::optional<infra::Regex>> compiled;
  std::string setting = infra::remote_preview_domains(infra::get_current_env());
  // Held through the search as well, so lookup, insertion and matching all happen under the one
  // lock.
  std::lock_guard lock(mutex);
  auto it = compiled.find(setting);
  if (it == compiled.end()) {
    auto pattern = allowed_host_pattern(setting);
    std::optional<infra::Regex> regex;
    // Without a pattern the empty optional is stored, so a setting that names no usable domain
    // refuses every host instead of allowing every host.
    if (pattern) regex = infra::Regex::fixed(*pattern);
    it = compiled.emplace(setting, std::move(regex)).first;
  }
  return it->second && it->second->search(host);
}

// A bracketed host is an IPv6 literal. A host made only of digits and dots counts as numeric too,
// so "123" is refused even when the setting lists it. An empty host gives false; the URL check
// rejects that case before it calls this.
bool is_ip_literal(std::string_view host) {
  if (host.starts_with('[')) return true;
  if (host.empty()) return false;
  for (char c : host) {
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  }
  return true;
}

// The extension of a file name: after the last dot, none when there is no dot
// or the only dot leads.
std::optional<std::string_view> file_name_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Empty when the URL does not parse or its path ends in "/". Callers take that as "no name here"
// and go on to their next source.
std::string last_path_segment(std::string_view url) {
  auto parts = infra::parse_url(url);
  if (!parts) return {};
  std::string_view path = parts->raw_path;
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Parameters are cut off and case is ignored: "Text/CSV; charset=utf-8" is looked up as "text/csv"
// and gives "csv". The returned view points at a literal in the static table, so it outlives the
// call.
std::optional<std::string_view> media_type_hint(std::string_view content_type) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kHints = {{
      {"text/csv", "csv"},
      {"text/html", "html"},
      {"text/markdown", "md"},
      {"text/x-markdown", "md"},
      {"application/pdf", "pdf"},
      {"application/vnd.ms-excel", "xls"},
      {"application/vnd.ms-excel.sheet.macroenabled.12", "xlsm"},
      {"application/vnd.oasis.opendocument.spreadsheet", "ods"},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
      {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
  }};
  std::string media = infra::ascii_lowercase(infra::trim_whitespace(content_type.substr(0, content_type.find(';'))));
  for (const auto& [type, hint] : kHints) {
    if (media == type) return hint;
  }
  return std::nullopt;
}

// Tab passes along with 0x20 to 0x7e; other control bytes, DEL and bytes above 0x7f fail. Empty
// text passes.
bool is_visible_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) {
      if (c != ' ' && c != '\t') return false;
    }
  }
  return true;
}

// Other 3xx codes, such as 300 and 304, are not followed and end as an HTTP failure in the
// download.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string trim_name_edges(std::string_view text) {
  auto edge = [](char c) { return c == ' ' || c == '.' || c == '_'; };
  while (!text.empty() && edge(text.front())) text.remove_prefix(1);
  while (!text.empty() && edge(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// What one download brought back: the final URL and the document.
struct Download {
  std::string final_url;
  PreviewFormat format;
  std::string file_name;
  std::shared_ptr<const std::string> bytes;
};

// Makes one request per hop until a document arrives or an error ends the loop. The callbacks
// never return an error themselves: they leave their verdict in location, refused or format, which
// is read once the transfer has ended.
std::expected<Download, std::string> download(const std::string& request_url, const RemotePreviewRequest& request) {
  constexpr int kMaxRedirects = 5;
  const auto limit = infra::slow_constant(std::chrono::milliseconds(30'000));
  // Set once outside the loop, so all hops share the time. If the first hop takes 20 of 30
  // seconds, the next one gets 10.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string url = request_url;
  for (int hop = 0;; ++hop) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    infra::HttpRequest http{.method = "GET", .url = url};
    // Once the deadline has passed the remainder is zero or negative; the floor of 1 ms keeps the
    // timeout positive.
    http.total_timeout = std::max(left, std::chrono::milliseconds(1));
    http.ca_file = infra::test_ca_file();

    bool head_seen = false;
    std::optional<std::string> location;
    std::optional<std::string> refused;  // decided on the head; nothing more is read
    std::optional<PreviewFormat> format;
    std::string file_name;
    auto body = std::make_shared<std::string>();
    std::uint64_t received = 0;

    auto on_headers = [&](const infra::HttpResponse& head) {
      head_seen = true;
      if (is_redirect(head.status)) {
        location = head.header("location");
        // A redirect without a location header falls through to the status check below and is
        // reported as an HTTP failure.
        if (location) return;
      }
      if (head.status < 200 || head.status > 299) {
        refused = "Failed to download preview file: HTTP " + infra::http_status_text(head.status);
        return;
      }
      std::optional<std::uint64_t> declared;
      if (auto length = head.header("content-length")) {
        try {
          declared = std::stoull(*length);
        } catch (...) {
        }
      }
      if (declared && *declared > kPreviewMaxBytes) {
        refused = std::string(kTooLarge);
        return;
      }
      std::optional<std::string> content_type = head.header("content-type");
      // A header with unusual bytes is treated as absent, which leaves classification to the
      // requested format and the URL.
      if (content_type && !is_visible_ascii(*content_type)) content_type.reset();
      // url is the address of the current hop, so after redirects the extension and the fallback
      // name come from the last URL, not the requested one.
      format = classify_remote_preview_source(url, request.format, content_type);
      if (!format) {
        refused = "Remote preview file type is not supported";
        return;
      }
      file_name = resolve_remote_file_name(request.file_name, url, format->format);
      // The declared length has passed the limit check above, so a server cannot cause a larger
      // reservation than kPreviewMaxBytes.
      if (declared) body->reserve(static_cast<std::size_t>(*declared));
    };
    auto on_chunk = [&](std::string_view chunk) {
      // Stops the transfer, since the body of a redirect or of a refused response is of no use.
      if (location || refused) return false;
      // Saturates instead of wrapping, so a sum that would overflow still compares as too large.
      received = received > std::numeric_limits<std::uint64_t>::max() - chunk.size() ? std::numeric_limits<std::uint64_t>::max()
                                                                                     : received + chunk.size();
      // Tested before the append, so the buffer never grows past the limit, even when no length
      // was declared or the declared one was too small.
      if (received > kPreviewMaxBytes) {
        refused = std::string(kTooLarge);
        return false;
      }
      body->append(chunk);
      return true;
    };
    auto sent = infra::http_stream(http, on_chunk, {}, on_headers);

    // location and refused are read before the transfer result, because on_chunk stops the
    // transfer on purpose in both cases. Testing sent first could hide the real reason behind a
    // transfer error.
    if (location) {
      // Resolved against the current hop, as a location may be relative.
      auto next = infra::resolve_url_reference(url, *location);
      if (!next) return std::unexpected(std::string("Remote preview URL is invalid"));
      auto checked = validate_remote_preview_url(*next);
      if (!checked) return std::unexpected(checked.error());
      // hop counts from 0, so five redirects are followed with six requests at most, and a sixth
      // redirect fails here. Its target is checked first, so a forbidden host is reported as such.
      if (hop == kMaxRedirects) {
        return std::unexpected(fmt::format("Failed to download preview file: too many redirects (more than {})",
                                           kMaxRedirects));
      }
      url = std::move(*checked);
      continue;
    }
    if (refused) return std::unexpected(*refused);
    if (!sent) {
      // Whether a head was seen tells a failed request from a connection that broke off while the
      // body was being read.
      if (!head_seen) return std::unexpected("Failed to download preview file: " + sent.error().message);
      return std::unexpected("Failed to read remote preview bytes: " + sent.error().message);
    }
    if (!format) return std::unexpected("Failed to download preview file: no response");
    if (body->size() > kPreviewMaxBytes) return std::unexpected(std::string(kTooLarge));
    return Download{url, std::move(*format), std::move(file_name), std::move(body)};
  }
}

}  // namespace

std::expected<std::string, std::string> validate_remote_preview_url(std::string_view raw) {
  std::string_view trimmed = infra::trim_whitespace(raw);
  // The checks run on the canonical form, and that same string is returned and requested, so what
  // was checked and what is fetched cannot differ.
  auto canonical = infra::canonical_url(trimmed);
  auto parts = canonical ? infra::parse_url(*canonical) : std::nullopt;
  if (!parts) return std::unexpected(std::string("Remote preview URL is invalid"));
  if (parts->scheme != "https") return std::unexpected(std::string("Remote preview URL must use HTTPS"));
  if (parts->host.empty()) return std::unexpected(std::string("Remote preview URL is missing a host"));
  // The host pattern and the domains in it are lowercase only, so the host has to be as well.
  std::string host = infra::ascii_lowercase(parts->host);
  if (is_ip_literal(host) || !host_allowed(host)) {
    return std::unexpected(std::string("Remote preview URL host is not allowed"));
  }
  return *canonical;
}

std::optional<PreviewFormat> classify_remote_preview_source(std::string_view final_url,
                                                            const std::optional<std::string>& format,
                                                            const std::optional<std::string>& content_type) {
  // An unknown format is not an error; the URL and then the media type still get their turn.
  if (format) {
    if (auto classified = classify_preview_format(*format)) return classified;
  }
  // Kept in a named variable because the extension is a view into it.
  std::string segment = last_path_segment(final_url);
  if (auto extension = file_name_extension(segment)) {
    if (auto classified = classify_preview_format(infra::ascii_lowercase(infra::trim_whitespace(*extension)))) {
      return classified;
    }
  }
  if (content_type) {
    if (auto hint = media_type_hint(*content_type)) return classify_preview_format(*hint);
  }
  return std::nullopt;
}

std::string resolve_remote_file_name(const std::optional<std::string>& file_name, std::string_view final_url,
                                     std::string_view format) {
  std::string raw;
  if (file_name) raw = std::string(infra::trim_whitespace(*file_name));
  if (raw.empty()) raw = std::string(infra::trim_whitespace(last_path_segment(final_url)));
  if (raw.empty()) raw = "remote-document";

  std::string cleaned;
  for (std::size_t pos = 0; pos < raw.size();) {
    // At least one byte, so the loop advances whatever length comes back.
    std::size_t length = std::max<std::size_t>(1, infra::utf8_char_length(raw, pos));
    char32_t c = infra::utf8_code_point_at(raw, pos);
    bool control = c <= 0x1f || (c >= 0x7f && c <= 0x9f);
    bool reserved = c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' ||
                    c == '|';
    if (control || reserved) {
      cleaned += '_';
    } else {
      cleaned.append(raw, pos, length);
    }
    pos += length;
  }
  // Trimming follows the replacement, so underscores made from reserved characters disappear at
  // the edges: "?report?" becomes "_report_" and then "report". A name such as "..." is left empty
  // and gets the default.
  std::string name = trim_name_edges(cleaned);
  if (name.empty()) {
    name = "remote-document";
  } else {
    name = std::string(infra::utf8_prefix(name, kFileNameChars));
  }
  // Looked up after the cut, which may have removed the extension: 130 letters plus ".pdf" are cut
  // to 120 letters and get the format's extension back, so the result can be longer than 120.
  if (file_name_extension(name)) return name;
  return fmt::format("{}.{}", name, format);
}

// Case matters: " ja " gives "ja", while "EN" gives none.
std::optional<std::string> normalize_preview_ui_language(const std::optional<std::string>& language) {
  if (!language) return std::nullopt;
  std::string_view trimmed = infra::trim_whitespace(*language);
  if (trimmed == "zh" || trimmed == "en" || trimmed == "ja") return std::string(trimmed);
  return std::nullopt;
}

std::expected<DocumentPreviewOpenResult, std::string> open_remote_document_preview_impl(
    AppHandle& app, DocumentPreviewState& state, const RemotePreviewRequest& request) {
  auto request_url = validate_remote_preview_url(request.url);
  if (!request_url) return std::unexpected(request_url.error());
  auto fetched = download(*request_url, request);
  if (!fetched) return std::unexpected(fetched.error());

  // Read before the record is built, because the initializer moves the bytes out of fetched. The
  // file name is copied instead, since it is needed again as the window title.
  auto size = fetched->bytes->size();
  PreviewFile record{.file_name = fetched->file_name,
                     .format = fetched->format.format,
                     .mime = fetched->format.mime,
                     .preview_kind = fetched->format.preview_kind,
                     .content = MemoryPreviewContent{std::move(fetched->bytes)},
                     .source_kind = DocumentPreviewSourceKind::remote,
                     .source_url = fetched->final_url,
                     .ui_language = normalize_preview_ui_language(request.ui_language),
                     .size_bytes = size,
                     .updated_at = now_ms(),
                     .hide_source_action = request.hide_source_action};
  auto id = register_session(state, std::move(record));
  if (!id) return std::unexpected(id.error());
  auto opened =
      open_preview_window(app, *id, fetched->file_name, request.ui_language, request.hide_source_action, request.target);
  if (!opened) {
    // Without a window or page nothing would end the session, and it would keep the document in
    // memory.
    remove_session(state, *id);
    return std::unexpected(opened.error());
  }
  // opened holds an address only for a browser tab; for a window it is empty, and so is
  // page_address.
  return DocumentPreviewOpenResult{
      .document_id = *id, .preview_kind = fetched->format.preview_kind, .page_address = *opened};
}

}  // namespace ostrel::shell
