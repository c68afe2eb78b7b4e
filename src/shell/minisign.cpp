/*
 * Verifies a package against a minisign signature and public key, reporting the first failure as
 * text. Both inputs are decoded into structs of raw bytes whose sizes are checked while reading,
 * because the libsodium calls further on take bare pointers. The key ids are compared next, then
 * the signature over the data, and last the global signature over the trusted comment.
 */
#include "shell/minisign.hpp"

#include <sodium.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "infra/hashing.hpp"

namespace ostrel::shell {
namespace {

constexpr std::size_t kKeyIdSize = 8;
constexpr std::string_view kUntrusted = "untrusted comment:";
// Ends in a space because the signed comment text starts right after it.
constexpr std::string_view kTrusted = "trusted comment: ";

std::string_view trim_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// Blank lines are dropped, so a final newline or CRLF endings don't change the line count:
// "a\r\n\r\nb\n" gives "a" and "b". The views point into `text`, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = trim_line(text.substr(0, end));
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The public key file's text: a comment line, then the base64 key line, which
// decodes to "Ed", the key id and the 32-byte Ed25519 key.
struct PublicKey {
  std::string key_id;
  std::string key;
};

std::expected<PublicKey, std::string> read_public_key(std::string_view public_key_base64) {
  auto file = infra::base64_decode_checked(trim_line(public_key_base64));
  if (!file) return std::unexpected("update public key is not valid base64 (minisign public key file expected)");
  auto lines = lines_of(*file);
  if (lines.empty()) return std::unexpected("update public key is empty");
  // Taking the last line lets a key line without its comment line pass as well.
  auto raw = infra::base64_decode_checked(lines.back());
  // The decoded line must be 2 + 8 + 32 = 42 bytes. The size is tested first, so the cuts below
  // always yield a full id and key.
  if (!raw || raw->size() != 2 + kKeyIdSize + crypto_sign_PUBLICKEYBYTES || raw->substr(0, 2) != "Ed") {
    return std::unexpected("update public key is not a minisign Ed25519 public key");
  }
  return PublicKey{raw->substr(2, kKeyIdSize), raw->substr(2 + kKeyIdSize)};
}

struct Signature {
  std::string algorithm;  // "Ed" or "ED"
  std::string key_id;
  std::string signature;
  std::string trusted_comment;
  std::string global_signature;
};

std::expected<Signature, std::string> read_signature(std::string_view text) {
  // Declared outside the branch because `text`, and later `lines`, view into it until the result
  // is built.
  std::string decoded;
  if (!trim_line(text).starts_with(kUntrusted)) {
    auto file = infra::base64_decode_checked(trim_line(text));
    if (!file) return std::unexpected("update signature is neither a minisign signature nor its base64 text");
    decoded = std::move(*file);
    text = decoded;
  }
  auto lines = lines_of(text);
  // Exactly four non-blank lines: untrusted comment, signature, trusted comment, global signature.
  // The count is tested before any line is indexed.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected("update signature is not in the minisign format");
  }
  auto raw = infra::base64_decode_checked(lines[1]);
  // Two algorithm letters, 8 id bytes and a 64-byte signature make 74 bytes.
  if (!raw || raw->size() != 2 + kKeyIdSize + crypto_sign_BYTES) {
    return std::unexpected("update signature line is malformed");
  }
  auto global = infra::base64_decode_checked(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) {
    return std::unexpected("update signature's global signature is malformed");
  }
  // Copies everything into owned strings, since `decoded` ends with this function.
  Signature out{raw->substr(0, 2), raw->substr(2, kKeyIdSize), raw->substr(2 + kKeyIdSize),
                std::string(lines[2].substr(kTrusted.size())), std::move(*global)};
  if (out.algorithm != "Ed" && out.algorithm != "ED") {
    return std::unexpected("update signature uses an unknown algorithm");
  }
  return out;
}

// Reads 64 signature bytes and 32 key bytes whatever the arguments' lengths; read_signature and
// read_public_key have ensured those sizes.
bool ed25519_verify(std::string_view signature, std::string_view message, const std::string& key) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

std::string blake2b_512(std::string_view data) {
  std::string hash(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), hash.size(),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  return hash;
}

}  // namespace

std::expected<void, std::string> verify_minisign(std::string_view data, std::string_view signature,
                                                 std::string_view public_key_base64) {
  // sodium_init answers 1 when the library is already running, so only a negative value is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) return std::unexpected("signature check unavailable: libsodium failed to start");
  auto key = read_public_key(public_key_base64);
  if (!key) return std::unexpected(key.error());
  auto sig = read_signature(signature);
  if (!sig) return std::unexpected(sig.error());
  // Checked before the signatures so that a different signing key gets its own message instead of
  // a plain mismatch.
  if (sig->key_id != key->key_id) {
    return std::unexpected("update signature was made with another key than the configured public key");
  }
  std::string prehashed;
  std::string_view signed_data = data;
  // "ED" signs the 64-byte hash, "Ed" the data itself. `prehashed` lives outside the branch
  // because signed_data views it.
  if (sig->algorithm == "ED") {
    prehashed = blake2b_512(data);
    signed_data = prehashed;
  }
  if (!ed25519_verify(sig->signature, signed_data, key->key)) {
    return std::unexpected("update signature does not match the downloaded package");
  }
  // The signed message is the 64 raw signature bytes followed by the comment text without its
  // prefix, and it is not prehashed for either algorithm.
  if (!ed25519_verify(sig->global_signature, sig->signature + sig->trusted_comment, key->key)) {
    return std::unexpected("update signature's trusted comment does not match its global signature");
  }
  return {};
}

}  // namespace ostrel::shell
