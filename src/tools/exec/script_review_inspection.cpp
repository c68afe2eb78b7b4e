/*
 * Decides by extension whether a file is a script, then reads a bounded head of it and reports its
 * size, line count and whether that was the whole file.
 */
#include "tools/exec/script_review_inspection.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "infra/text/ascii.hpp"

namespace ostrel::tools {

std::optional<std::expected<infra::Json, std::string>> inspect_script_for_review(const std::filesystem::path& path) {
  static constexpr std::array<std::string_view, 12> script_types{"py", "js",  "ts",   "mjs", "cjs", "jsx",
                                                                 "tsx", "sh", "bash", "zsh", "rb",  "pl"};
  auto extension = path.extension().string();
  // The extension keeps its dot, so "" and "." carry no type name.
  if (extension.size() < 2) return std::nullopt;
  auto language = infra::ascii_lowercase(std::string_view(extension).substr(1));
  if (std::ranges::find(script_types, language) == script_types.end()) return std::nullopt;

  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return std::unexpected(std::string(std::strerror(EISDIR)));
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string(std::strerror(errno)));
  // One byte beyond the limit tells a full file from a cut one: 65536 bytes read is complete,
  // 65537 is not and is trimmed back.
  std::string head(script_review_scan_limit + 1, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  if (in.bad()) return std::unexpected(std::string(std::strerror(errno)));
  head.resize(static_cast<std::size_t>(in.gcount()));
  bool complete = head.size() <= script_review_scan_limit;
  if (!complete) head.resize(script_review_scan_limit);
  // A last line without a newline still counts: "a\nb" gives 2, "a\n" gives 1 and an empty file
  // gives 0.
  auto lines = static_cast<std::size_t>(std::ranges::count(head, '\n')) + (head.empty() || head.ends_with('\n') ? 0 : 1);
  return infra::Json{{"language", language},
                     {"bytes_scanned", head.size()},
                     {"line_count", lines},
                     {"scan_complete", complete}};
}

}  // namespace ostrel::tools
