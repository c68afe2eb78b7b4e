#pragma once
// The self-updater of the desktop shell: reads the release manifest at one
// endpoint, downloads the package of this platform and checks its minisign
// signature, and installs it over the program's folder.
//
// Manifest (JSON): {"version", "notes"?, "pub_date"?, "notes_en"?,
//   "platforms": {"<platform key>": {"url", "signature"}}}
// A manifest whose version is not newer than the running one, or a 204
// answer, means no update. Error texts name what failed ("manifest" for
// unreadable release data, "signature" for a failed check, the HTTP status
// such as 404), never an address: addresses go to the log elsewhere.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::shell {

// The key of the platform this program was built for, e.g. "linux-x86_64".
std::string_view current_platform_key();

struct UpdaterConfig {
  std::string endpoint;        // the release manifest URL
  std::string public_key;      // base64 text of a minisign public key file
  std::string current_version;
  std::string platform_key;
  // The manifest request's limit; the package download ends when no byte
  // arrives for this long.
  std::chrono::milliseconds timeout{30000};
  std::filesystem::path install_dir;         // the folder that holds the program
  std::string program_name;                  // the program's file name in that folder
};

// A newer release found by a check.
struct UpdateHandle {
  std::string version;
  std::optional<std::string> notes;
  infra::Json raw_manifest;
  std::string download_url;
  std::string signature;
};

using DownloadChunk = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>;

class Updater {
 public:
  // Fails when the endpoint, the public key or the install folder is missing.
  static std::expected<Updater, std::string> create(UpdaterConfig config);

  std::expected<std::optional<UpdateHandle>, std::string> check(std::stop_token stop = {}) const;

  // The package bytes once the whole body arrived and its signature verified.
  std::expected<std::string, std::string> download(const UpdateHandle& update, const DownloadChunk& on_chunk,
                                                   const std::function<void()>& on_finished,
                                                   std::stop_token stop = {}) const;

  // Checks the signature again, then swaps the package's files in (see
  // update_package.hpp). The running process keeps its old program image.
  std::expected<void, std::string> install(const UpdateHandle& update, std::string_view package) const;

  const UpdaterConfig& config() const { return config_; }

 private:
  explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}
  UpdaterConfig config_;
};

// Whether `candidate` is a newer dotted version than `current` (numeric parts
// compared in order, a leading "v" ignored; a pre-release "-..." sorts before
// its release).
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace ostrel::shell
