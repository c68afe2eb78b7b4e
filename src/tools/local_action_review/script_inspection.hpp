#pragma once
// The script inspection report: what a script would do, read from its text
// without running it, for the approval of a local action that runs it. The
// report names the language class, how much was scanned, the modules it
// imports, the files it opens and writes, the URLs it names, its risk markers
// and facts (each with a line number and redacted evidence), a flag per risk
// category and a redacted excerpt for a reviewer. Reads at most the first
// 64 KiB of the file; writes and logs nothing.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// Bytes of a script that are scanned at most; one more is read to tell a
// longer file.
inline constexpr std::size_t script_review_scan_limit = 65536;

// None, without opening the file, when the file name's extension (ASCII case
// ignored) is none of py, js, ts, mjs, cjs, jsx, tsx, sh, bash, zsh, rb, pl;
// the system's text of the error when the file cannot be opened or read (a
// folder included); else the report, its keys in byte order.
std::optional<std::expected<infra::Json, std::string>> inspect_script_for_review(const std::filesystem::path& path);

// `text` with the values of secret-named assignments ("api_key = ...",
// "TOKEN: ...") and secret-looking literals ("sk-...", three dot-separated
// runs of a token) replaced by "[REDACTED_SECRET]".
std::string redact_marker_evidence(std::string_view text);

}  // namespace ostrel::tools
