/*
 * Turns titles and proposed names into file names, finds a free path for them and writes text
 * there. Names are cleaned by normalize_export_base_name, which resolve_unique_export_path also
 * applies to the base it is given, so a caller may pass raw text. The path found is not reserved:
 * it stays free only until something else creates it.
 */
#include "export/export_file_names.hpp"

#include <sys/stat.h>
#include <unicode/uchar.h>

#include <ctime>
#include <system_error>

#include <fmt/core.h>

#include "infra/files/confined_folders.hpp"
#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat_export {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxBaseNameChars = 80;
constexpr std::string_view kFallbackBaseName = "export_report";

// ASCII is decided by ranges without asking ICU. Beyond it, the alphabetic property covers
// letters, and the three number categories add digits of other scripts and signs such as "½".
bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(code);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim_char(std::string_view text, char c, bool start, bool end) {
  while (start && !text.empty() && text.front() == c) text.remove_prefix(1);
  while (end && !text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> normalize_export_document_format(std::string_view format) {
  std::string kind = infra::ascii_lowercase(infra::trim_whitespace(format));
  if (kind == "md" || kind == "markdown") return "markdown";
  if (infra::is_one_of(kind, {"html", "docx", "pdf"})) return kind;
  return std::nullopt;
}

std::string normalize_export_base_name(std::string_view proposed) {
  std::string decoded = infra::utf8_decode_lossy(infra::trim_whitespace(proposed));
  std::string mapped;
  mapped.reserve(decoded.size());
  for (std::size_t pos = 0; pos < decoded.size();) {
    std::size_t length = infra::utf8_char_length(decoded, pos);
    char32_t c = infra::utf8_code_point_at(decoded, pos);
    // A slash matches neither branch and is dropped, so the result is always a single path
    // component: "a/b c" becomes "ab_c".
    if (c == '-' || c == '.' || c == '_' || (c != 0xFFFD && is_alphanumeric(c))) {
      mapped.append(decoded, pos, length);
    } else if (infra::is_unicode_whitespace(c)) {
      mapped.push_back('_');
    }
    pos += length;
  }
  // From here on name is a view into mapped, which must stay alive and unchanged until the copy at
  // the end.
  std::string_view name = trim_char(mapped, '_', true, true);
  if (name.empty()) return std::string(kFallbackBaseName);
  name = infra::utf8_prefix(name, kMaxBaseNameChars);
  // ASCII lower-casing keeps the byte length, so an ending found in lowered can be cut from name
  // by its size. The break limits this to one ending: "Report.md.PDF" becomes "Report.md".
  std::string lowered = infra::ascii_lowercase(name);
  for (std::string_view ending : {".markdown", ".md", ".html", ".htm", ".pdf", ".docx"}) {
    if (lowered.ends_with(ending)) {
      name.remove_suffix(ending.size());
      break;
    }
  }
  name = trim_char(name, '.', false, true);
  name = trim_char(name, '_', false, true);
  // Checked again because removing the ending can leave nothing, as with ".md".
  if (name.empty()) return std::string(kFallbackBaseName);
  return std::string(name);
}

std::string export_local_timestamp() {
  std::time_t seconds = std::chrono::system_clock::to_time_t(infra::now());
  std::tm local{};
  localtime_r(&seconds, &local);
  // The pattern gives 15 characters for a four-digit year, which fits the buffer with its closing
  // NUL. strftime returns the length without that NUL.
  char buffer[32];
  std::size_t length = std::strftime(buffer, sizeof buffer, "%Y%m%d_%H%M%S", &local);
  return std::string(buffer, length);
}

std::string build_default_document_base_name(std::optional<std::string_view> title) {
  if (title && !infra::is_all_whitespace(*title)) return normalize_export_base_name(infra::trim_whitespace(*title));
  return "chat_document_" + export_local_timestamp();
}

fs::path resolve_unique_export_path(const fs::path& folder, std::string_view base, std::string_view extension) {
  std::string name = normalize_export_base_name(base);
  auto taken = [](const fs::path& candidate) {
    struct stat info {};
    return ::stat(candidate.c_str(), &info) == 0;
  };
  fs::path candidate = folder / fmt::format("{}.{}", name, extension);
  // With "r.md" and "r_1.md" present, the loop stops at "r_2.md".
  for (std::uint64_t counter = 1; taken(candidate); ++counter) {
    candidate = folder / fmt::format("{}_{}.{}", name, counter, extension);
  }
  return candidate;
}

std::string path_to_forward_slashes(const fs::path& path) {
  std::string out;
  for (const fs::path& component : path) {
    std::string text = infra::path_text(component);
    // A trailing slash shows up as an empty component, so "a/./b/" gives "a/b". The root sets out
    // to "/", and the check below then adds no second slash. ".." components are kept.
    if (text.empty() || text == ".") continue;
    if (text == "/") {
      out = "/";
      continue;
    }
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out += text;
  }
  return out;
}

std::expected<void, std::string> create_export_folder(const fs::path& folder) {
  if (auto made = infra::create_folders(folder); !made)
    return std::unexpected(fmt::format("{} (os error {})", infra::file_error_text(made.error()), made.error()));
  return {};
}

std::expected<void, std::string> atomic_write_text(const fs::path& target, std::string_view text) {
  // A bare file name has no parent, and there is then no folder to create.
  if (target.has_parent_path()) {
    if (auto created = create_export_folder(target.parent_path()); !created) return created;
  }
  // Exports are for the user to open and share: readable like any file they save.
  constexpr auto kExportFileMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                   fs::perms::others_read;
  return infra::write_file_atomic(target, text, kExportFileMode);
}

}  // namespace ostrel::chat_export
