#pragma once
// Update packages for tests: a minisign key pair made by the test, signatures
// in both minisign forms, and zip archives built in memory and read back.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::test {

struct MinisignKeyPair {
  std::string key_id;      // 8 bytes
  std::string public_key;  // 32 bytes
  std::string secret_key;  // 64 bytes (libsodium form)

  // The base64 text of the public key file, as the update settings take it.
  std::string public_key_setting() const;
  // A minisign signature file's text; `prehashed` signs the BLAKE2b-512 hash ("ED").
  std::string sign(std::string_view data, bool prehashed = true,
                   std::string_view trusted_comment = "timestamp:1700000000\tfile:package.zip") const;
};

MinisignKeyPair make_minisign_key_pair();

struct ZipEntry {
  std::string name;
  std::string content;
  unsigned mode = 0644;  // 0120777 makes a symbolic link entry
  bool deflate = false;  // stored unless set
  int method = -1;       // another libzip method (ZIP_CM_BZIP2), overriding `deflate`
};

std::string make_zip(const std::vector<ZipEntry>& entries);

// Every entry of the archive file by name, with its bytes; throws when the
// archive or an entry cannot be read.
std::map<std::string, std::string> zip_entries(const std::filesystem::path& path);

// The archive with the declared uncompressed size of its entry `index` set to
// `size` in both its local and its central header: a size header that lies.
std::string with_declared_size(std::string archive, std::size_t index, std::uint32_t size);

// The archive with the compression method of its entry `index` set to
// `method` in both headers, the data unchanged: an entry in a method the
// reader may lack (95 for xz, 93 for zstd).
std::string with_method(std::string archive, std::size_t index, std::uint16_t method);

}  // namespace ostrel::test
