/*
 * Builds update packages in memory for tests: minisign keys and signatures, zip archives, and
 * archives whose headers are altered afterwards. `make_minisign_key_pair` comes before any
 * signing, since it starts libsodium and fills the key that `sign` uses. `make_zip` returns the
 * archive as bytes, which the `with_` functions patch without touching the packed data, while
 * `zip_entries` reads an archive back from a file.
 */
#include "support/update_packages.hpp"

#include <sodium.h>
#include <zip.h>

#include <stdexcept>
#include <utility>

#include "infra/hashing.hpp"

namespace ostrel::test {
namespace {

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

std::string ed25519_sign(std::string_view message, const std::string& secret_key) {
  std::string signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, bytes(message), message.size(),
                       bytes(secret_key));
  return signature;
}

}  // namespace

MinisignKeyPair make_minisign_key_pair() {
  // sodium_init answers 1 when the library is already running, so only a negative result is a
  // failure and several pairs can be made in one process.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  MinisignKeyPair pair;
  pair.public_key.resize(crypto_sign_PUBLICKEYBYTES);
  pair.secret_key.resize(crypto_sign_SECRETKEYBYTES);
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(pair.public_key.data()),
                      reinterpret_cast<unsigned char*>(pair.secret_key.data()));
  // The id is random, not derived from the key. The same eight bytes go into the public key and
  // each signature, which is how a verifier matches the two.
  pair.key_id = infra::random_bytes(8);
  return pair;
}

std::string MinisignKeyPair::public_key_setting() const {
  // The inner base64 covers 2 + 8 + 32 = 42 bytes: algorithm, key id and key. The whole two-line
  // file is then encoded again, so the setting is a single line.
  std::string file = "untrusted comment: minisign public key for tests\n" +
                     infra::base64_encode("Ed" + key_id + public_key) + "\n";
  return infra::base64_encode(file);
}

std::string MinisignKeyPair::sign(std::string_view data, bool prehashed, std::string_view trusted_comment) const {
  std::string message(data);
  // The prehashed form signs the 64-byte BLAKE2b digest and is marked "ED"; the plain form signs
  // the data itself and is marked "Ed". Mark and signed message must agree, or verification fails.
  if (prehashed) {
    message.assign(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(message.data()), message.size(), bytes(data), data.size(),
                       nullptr, 0);
  }
  std::string signature = ed25519_sign(message, secret_key);
  // The second signature covers the raw first signature followed by the trusted comment, so
  // neither can be exchanged without breaking it.
  std::string global = ed25519_sign(signature + std::string(trusted_comment), secret_key);
  return "untrusted comment: signature from a test key\n" +
         infra::base64_encode((prehashed ? "ED" : "Ed") + key_id + signature) + "\ntrusted comment: " +
         std::string(trusted_comment) + "\n" + infra::base64_encode(global) + "\n";
}

std::string make_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* sink = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close releases the archive's own reference to the sink. This extra one keeps the finished
  // bytes readable afterwards and is given back by zip_source_free.
  zip_source_keep(sink);
  zip_t* archive = zip_open_from_source(sink, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create zip");
  for (const auto& entry : entries) {
    // libzip does not copy the content: the final 0 leaves ownership with `entries`, which must
    // stay unchanged until zip_close has read it.
    zip_source_t* data = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("cannot add zip entry " + entry.name);
    // Stored unless asked: tests package whole executables.
    const zip_int32_t method = entry.method >= 0 ? entry.method : entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, method == ZIP_CM_STORE ? 0 : 6);
    // Unix attributes keep the mode in the upper 16 bits: 0100755 is 0x81ED and is stored as
    // 0x81ED0000.
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(entry.mode) << 16);
  }
  // The entries are read, compressed and written to the sink here, so the sink has no archive to
  // read before this call.
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write zip");
  zip_source_open(sink);
  zip_source_seek(sink, 0, SEEK_END);
  auto size = zip_source_tell(sink);
  zip_source_seek(sink, 0, SEEK_SET);
  std::string out(static_cast<std::size_t>(size), '\0');
  zip_source_read(sink, out.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(sink);
  zip_source_free(sink);
  zip_error_fini(&error);
  return out;
}

// Reads each entry whole into a map from name to content; when a name occurs twice, the later
// entry replaces the earlier.
std::map<std::string, std::string> zip_entries(const std::filesystem::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive) throw std::runtime_error("cannot open zip " + path.string());
  std::map<std::string, std::string> entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t index = 0; index < count; ++index) {
    zip_stat_t info;
    zip_file_t* file = zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &info) == 0
                           ? zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0)
                           : nullptr;
    if (!file) {
      zip_discard(archive);
      throw std::runtime_error("cannot read zip entry " + std::to_string(index) + " of " + path.string());
    }
    std::string bytes(static_cast<std::size_t>(info.size), '\0');
    const zip_int64_t got = zip_fread(file, bytes.data(), info.size);
    zip_fclose(file);
    // Catches both a short read and the -1 of a failed one; an empty entry passes with 0 equal to
    // 0.
    if (got != static_cast<zip_int64_t>(info.size)) {
      zip_discard(archive);
      throw std::runtime_error(std::string("cannot read zip entry ") + info.name + " of " + path.string());
    }
    entries[info.name] = std::move(bytes);
  }
  zip_discard(archive);
  return entries;
}

namespace {

// Zip fields are little-endian, so the low byte goes first whatever the host: 0x01020304 becomes
// 04 03 02 01. `at` throws when the field would pass the end.
void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Reads from the highest byte down: the bytes 34 12 with a width of 2 give 0x1234. The result
// holds at most four bytes.
std::uint32_t get_u(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

}  // namespace

namespace {

// Where entry `index`'s local and central headers start.
std::pair<std::size_t, std::size_t> entry_headers(const std::string& archive, std::size_t index) {
  // The local headers follow each other from the start; the central
  // directory starts where the end record says.
  std::size_t local = 0;
  for (std::size_t i = 0; i < index; ++i) {
    // A local header has 30 fixed bytes, then the name, the extra field and the packed data. A
    // 5-byte name, no extra field and 10 stored bytes put the next header 45 bytes on. This needs
    // the packed size in the local header and no data descriptor after the data.
    local += 30 + get_u(archive, local + 26, 2) + get_u(archive, local + 28, 2) + get_u(archive, local + 18, 4);
  }
  // Searched from the back because the end record closes the archive, after all entry data.
  const std::size_t end = archive.rfind(std::string("PK\5\6", 4));
  if (end == std::string::npos) throw std::runtime_error("no zip end record");
  std::size_t central = get_u(archive, end + 16, 4);
  for (std::size_t i = 0; i < index; ++i) {
    // A central header has 46 fixed bytes, then the name, extra field and comment, with no entry
    // data between headers.
    central += 46 + get_u(archive, central + 28, 2) + get_u(archive, central + 30, 2) + get_u(archive, central + 32, 2);
  }
  return {local, central};
}

}  // namespace

std::string with_declared_size(std::string archive, std::size_t index, std::uint32_t size) {
  const auto [local, central] = entry_headers(archive, index);
  // The unpacked size stands in both headers, so both are changed and a reader of either sees the
  // same claim. The content and its packed size stay as they were.
  put_u32(archive, local + 22, size);
  put_u32(archive, central + 24, size);
  return archive;
}

std::string with_method(std::string archive, std::size_t index, std::uint16_t method) {
  const auto [local, central] = entry_headers(archive, index);
  // The method is a two-byte field at a different offset in each header. Only the label changes:
  // method 8 is written as 08 00, but the data is not packed again.
  for (std::size_t at : {local + 8, central + 10}) {
    archive.at(at) = static_cast<char>(method & 0xff);
    archive.at(at + 1) = static_cast<char>(method >> 8);
  }
  return archive;
}

}  // namespace ostrel::test
