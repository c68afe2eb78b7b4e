#pragma once
// What one file of a follow-up bundle holds, and its writer. A large result's
// data is read in place (the result, or the value read from its text,
// outlives the write) and written in pieces, never held as a text of its own.
#include <expected>
#include <filesystem>
#include <string>
#include <variant>

#include "infra/files/atomic_file.hpp"
#include "infra/text/json.hpp"

namespace ostrel::tools::tool_followup_bundle {

// The rows of a result, read in place.
struct BundleRows {
  const infra::Json* rows = nullptr;  // an array
};

// A value of the result read in place: a string's text, any other value as JSON.
struct BundleValue {
  const infra::Json* value = nullptr;
};

// Text byte for byte, a JSON value indented (sorted keys), rows as compact
// JSON joined by "\n" with no final line feed, or what the pieces give.
using BundleFileContent = std::variant<std::string, infra::Json, BundleRows, BundleValue, infra::FilePieces>;

// The session's records are the user's alone.
inline constexpr unsigned bundle_file_mode = 0600;

// Creates the parents, then writes the content into the file (create or truncate).
std::expected<void, std::string> write_bundle_file(const std::filesystem::path& path, const BundleFileContent& content);

}  // namespace ostrel::tools::tool_followup_bundle
