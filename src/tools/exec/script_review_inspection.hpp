#pragma once
// The static look at a script that an exec approval carries, made without
// running it. Stands in for the local-action review's inspector until that
// review lands: it names the file type, measures the scanned part and says
// whether the whole file was scanned; it reports no risk findings.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// Bytes of a script that the scan reads at most.
inline constexpr std::size_t script_review_scan_limit = 65536;

// None, without opening the file, when its extension (any letter case) is not
// one of py, js, ts, mjs, cjs, jsx, tsx, sh, bash, zsh, rb, pl; the system's
// message when it cannot be read; else an object describing the scan
// ("language", "bytes_scanned", "line_count", "scan_complete").
std::optional<std::expected<infra::Json, std::string>> inspect_script_for_review(const std::filesystem::path& path);

}  // namespace ostrel::tools
