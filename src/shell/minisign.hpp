#pragma once
// Checks a minisign signature with libsodium. Both signature algorithms are
// accepted: "Ed" (Ed25519 over the data itself) and "ED" (Ed25519 over the
// BLAKE2b-512 hash of the data). The trusted comment is covered by the global
// signature and checked too. Every failure text mentions "signature", so the
// update error classification recognises it.
#include <expected>
#include <string>
#include <string_view>

namespace ostrel::shell {

// `public_key_base64`: the base64 text of a minisign public key file (the
// comment line and the key line), as the update settings hold it.
// `signature`: a minisign signature file, either as its text or as the base64
// text of that file.
std::expected<void, std::string> verify_minisign(std::string_view data, std::string_view signature,
                                                 std::string_view public_key_base64);

}  // namespace ostrel::shell
