/*
 * Finds, fetches and installs a newer release over HTTP. check reads the manifest and returns a
 * handle holding the package's URL and signature; download streams that package into memory and
 * verifies it; install verifies the bytes it is given once more and passes them to
 * install_update_package. The helpers turn HTTP failures into texts without addresses and split
 * version strings for comparison. An Updater comes only from create, and its three steps leave the
 * configuration unchanged, so what they share travels in the handle and the package bytes.
 */
#include "shell/updater.hpp"

#include <fmt/format.h>

#include <charconv>
#include <vector>

#include "infra/net/http_client.hpp"
#include "shell/minisign.hpp"
#include "shell/update_package.hpp"

namespace ostrel::shell {
namespace {

// Holding the whole package in memory is bounded by this size.
constexpr std::uint64_t kMaxPackageBytes = 1024ull * 1024 * 1024;

// "timed out" or "could not connect" without the address: URLs of the update
// host may contain words the error classification looks for.
std::string transport_failure(std::string_view what, const infra::HttpError& error) {
  // The kinds grouped at the end share the general text below the switch.
  switch (error.kind) {
    case infra::HttpErrorKind::timeout: return fmt::format("{} timed out", what);
    case infra::HttpErrorKind::connect: return fmt::format("{} could not connect to the update server", what);
    case infra::HttpErrorKind::cancelled: return fmt::format("{} was cancelled", what);
    case infra::HttpErrorKind::aborted_by_callback:
    case infra::HttpErrorKind::refused_address:
    case infra::HttpErrorKind::redirect_refused:
    case infra::HttpErrorKind::too_many_redirects:
    case infra::HttpErrorKind::other: break;
  }
  return fmt::format("{} failed in transfer", what);
}

std::string status_failure(std::string_view what, long status) {
  return fmt::format("{} failed with HTTP status {}", what, status);
}

// A missing key and a value of another type give the same empty result, so numeric "notes" count
// as no notes, and a numeric "version" as no version.
std::optional<std::string> string_field(const infra::Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::uint64_t> parse_length(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The number must fill the whole text: "12a", an empty value or one beyond 64 bits counts as an
  // unknown length, not as an error.
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// A version split for comparison; `numbers` holds at least one element, as even an empty text
// gives a single 0.
struct VersionParts {
  std::vector<std::uint64_t> numbers;
  bool prerelease = false;
};

VersionParts version_parts(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  VersionParts parts;
  // The first "-" or "+" ends the numbers and decides the kind: "v1.4.0-rc.1" becomes {1, 4, 0} as
  // a pre-release, while "1.4.0+7" gives the same numbers as a release. What follows the sign is
  // not compared.
  auto dash = text.find_first_of("-+");
  if (dash != std::string_view::npos) {
    parts.prerelease = text[dash] == '-';
    text = text.substr(0, dash);
  }
  while (true) {
    std::uint64_t n = 0;
    auto dot = text.find('.');
    auto piece = text.substr(0, dot);
    // The result is not checked: a piece that does not start with a digit leaves n at 0, so
    // "1.x.2" reads as {1, 0, 2}.
    std::from_chars(piece.data(), piece.data() + piece.size(), n);
    parts.numbers.push_back(n);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

}  // namespace

// Chosen when the program is compiled, not from the machine it runs on.
std::string_view current_platform_key() {
#if defined(__linux__) && defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#else
  return "unknown";
#endif
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
  auto a = version_parts(candidate);
  auto b = version_parts(current);
  auto size = std::max(a.numbers.size(), b.numbers.size());
  // The shorter list is filled with zeros, so "1.4" and "1.4.0" are equal and neither is newer.
  // Comparing the lists as numbers puts 1.10 above 1.9, which comparing text would not.
  a.numbers.resize(size, 0);
  b.numbers.resize(size, 0);
  if (a.numbers != b.numbers) return a.numbers > b.numbers;
  // With equal numbers only the step from a pre-release to its release counts: 2.0.0 is newer than
  // 2.0.0-rc.1, but not the other way round.
  return !a.prerelease && b.prerelease;
}

// Refuses settings with which a later step could not work. The current version and the platform
// key are not checked here; a platform key that the manifest lacks shows up as an error in check.
std::expected<Updater, std::string> Updater::create(UpdaterConfig config) {
  if (config.endpoint.empty()) return std::unexpected("updater endpoint is not configured (no update download host)");
  if (config.public_key.empty()) return std::unexpected("updater public key is not configured");
  if (config.install_dir.empty() || config.program_name.empty()) {
    return std::unexpected("updater does not know where the program is installed");
  }
  return Updater(std::move(config));
}

// Three outcomes: an error, an empty optional when there is nothing to install, or a handle to the
// newer release. The package itself is not requested here.
std::expected<std::optional<UpdateHandle>, std::string> Updater::check(std::stop_token stop) const {
  infra::HttpRequest request;
  request.url = config_.endpoint;
  request.headers = {{"Accept", "application/json"}};
  request.total_timeout = config_.timeout;
  auto response = infra::http_send(request, stop);
  if (!response) return std::unexpected(transport_failure("update check request", response.error()));
  if (response->status == 204) return std::nullopt;
  if (response->status != 200) return std::unexpected(status_failure("update check request", response->status));

  auto parsed = infra::json_parse_within(response->body);
  if (!parsed.value || !parsed.value->is_object()) return std::unexpected("release manifest is not a JSON object");
  const infra::Json& manifest = *parsed.value;
  auto version = string_field(manifest, "version");
  if (!version || version->empty()) return std::unexpected("release manifest has no version");
  // Compared before the platforms are looked at, so a manifest without a package for this platform
  // is an error only if its version is newer.
  if (!is_newer_version(*version, config_.current_version)) return std::nullopt;

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object() || !platforms->contains(config_.platform_key)) {
    return std::unexpected(fmt::format("release manifest has no package for platform {}", config_.platform_key));
  }
  const auto& platform = (*platforms)[config_.platform_key];
  // An entry that is not an object is treated like one without fields and ends in the same error.
  auto url = platform.is_object() ? string_field(platform, "url") : std::nullopt;
  auto signature = platform.is_object() ? string_field(platform, "signature") : std::nullopt;
  if (!url || url->empty() || !signature || signature->empty()) {
    return std::unexpected(fmt::format("release manifest entry for {} lacks its url or signature", config_.platform_key));
  }
  return UpdateHandle{*version, string_field(manifest, "notes"), std::move(manifest), *url, *signature};
}

std::expected<std::string, std::string> Updater::download(const UpdateHandle& update, const DownloadChunk& on_chunk,
                                                          const std::function<void()>& on_finished,
                                                          std::stop_token stop) const {
  infra::HttpRequest request;
  request.url = update.download_url;
  request.headers = {{"Accept", "application/octet-stream"}};
  // A package takes as long as the line needs; only a transfer that stops
  // moving for the whole time-out is given up.
  request.idle_timeout = config_.timeout;
  request.follow_redirects = true;

  long status = 0;
  // Stays empty when the server sends no usable length; the callback then gets no total, and the
  // size comparison after the transfer is skipped.
  std::optional<std::uint64_t> total;
  std::string package;
  bool too_large = false;
  auto response = infra::http_stream(
      request,
      [&](std::string_view chunk) {
        // Returning false ends the transfer, so the body of an error page is neither stored nor
        // reported as progress. `status` must have been set by the header callback below before
        // the first chunk comes.
        if (status != 200) return false;
        // Tested before appending, so the buffer never grows past the limit, even when the
        // announced length is missing or too small.
        if (package.size() + chunk.size() > kMaxPackageBytes) {
          too_large = true;
          return false;
        }
        package.append(chunk);
        // Passes the length of this chunk, not the running sum; the receiver has to add them up.
        if (on_chunk) on_chunk(chunk.size(), total);
        return true;
      },
      stop,
      [&](const infra::HttpResponse& head) {
        status = head.status;
        total = parse_length(head.header("content-length"));
      });
  // The status and the size limit are tested before the transfer's own result, because the chunk
  // callback stops the transfer in both cases. Looking at `response` first would report a 404 as a
  // mere failed transfer.
  if (status != 0 && status != 200) return std::unexpected(status_failure("update download", status));
  if (too_large) return std::unexpected("update download is larger than 1 GiB");
  if (!response) return std::unexpected(transport_failure("update download", response.error()));
  if (response->status != 200) return std::unexpected(status_failure("update download", response->status));
  if (total && *total != package.size()) return std::unexpected("update download ended before the whole package arrived");
  // Signals that all bytes have arrived, not that they are accepted: the signature check comes
  // after it and can still fail.
  if (on_finished) on_finished();

  if (auto verified = verify_minisign(package, update.signature, config_.public_key); !verified) {
    return std::unexpected(verified.error());
  }
  return package;
}

std::expected<void, std::string> Updater::install(const UpdateHandle& update, std::string_view package) const {
  // The package comes in as a separate argument and need not be what download returned, so it is
  // checked against the handle's signature before any file is written.
  if (auto verified = verify_minisign(package, update.signature, config_.public_key); !verified) {
    return std::unexpected(verified.error());
  }
  return install_update_package(package, config_.install_dir, config_.program_name);
}

}  // namespace ostrel::shell
