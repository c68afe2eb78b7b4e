/*
 * Writes one export as a Markdown file and an HTML page that share a stem in the same folder. The
 * stem is settled first, from the preferred name, the hint or a generated name, each followed by
 * the local time. The Markdown is then normalised against the folder, and the page is rendered
 * from that normalised text, so both files carry the same content. Normalising and rendering
 * finish before the first write, so a failure there leaves no report file behind.
 */
#include <sys/stat.h>

#include <fmt/core.h>

#include "export/export_file_names.hpp"
#include "export/export_report_page.hpp"
#include "export/export_source_links.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat_export {
namespace {

namespace fs = std::filesystem;

bool entry_exists(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Turns a blank name into none, so the caller falls through to its next choice: a preferred name
// of "  " with the hint "Q3" takes its base from "Q3".
std::optional<std::string_view> non_blank(std::optional<std::string_view> text) {
  if (text && !infra::is_all_whitespace(*text)) return text;
  return std::nullopt;
}

// The file name as UTF-8, or `fallback` when it is not valid UTF-8.
std::string file_name_or(const fs::path& path, std::string_view fallback) {
  std::string name = path.filename().native();
  return !name.empty() && infra::is_valid_utf8(name) ? name : std::string(fallback);
}

}  // namespace

std::expected<ExportedReportFiles, std::string> write_export_report_files(const fs::path& folder,
                                                                          std::optional<std::string_view> preferred,
                                                                          std::optional<std::string_view> hint,
                                                                          std::string_view scope,
                                                                          std::string_view markdown) {
  if (auto created = create_export_folder(folder); !created) return std::unexpected(created.error());
  std::string timestamp = export_local_timestamp();
  std::string base;
  if (auto name = non_blank(preferred)) {
    base = normalize_export_base_name(*name);
  } else if (auto name = non_blank(hint)) {
    base = normalize_export_base_name(*name);
  } else {
    // Any scope other than "full_session" is labelled last_reply.
    base = fmt::format("ostrel_export_{}_{}", scope == "full_session" ? "full_session" : "last_reply", timestamp);
  }
  // Kept before the time and counter are added, because the page uses it as its title when the
  // Markdown has no title of its own.
  std::string fallback_name = base;
  base = normalize_export_base_name(base);

  std::string stem = base + "_" + timestamp;
  // A stem is taken as soon as either file exists, so the pair never ends up with different stems.
  // The plain stem is tried first, then "_1", "_2" and so on.
  for (std::uint64_t counter = 1;
       entry_exists(folder / (stem + ".md")) || entry_exists(folder / (stem + ".html")); ++counter) {
    stem = fmt::format("{}_{}_{}", base, timestamp, counter);
  }

  auto normalised = normalize_export_markdown_for_output(markdown, folder);
  if (!normalised) return std::unexpected(normalised.error());
  std::string page = render_export_report_html(*normalised, fallback_name);

  ExportedReportFiles files;
  files.markdown_file_path = folder / (stem + ".md");
  files.html_file_path = folder / (stem + ".html");
  if (auto written = atomic_write_text(files.markdown_file_path, *normalised); !written) {
    return std::unexpected(written.error());
  }
  // The Markdown is already on disk here, so it is removed again to leave no half pair. The result
  // of the removal is ignored and the caller gets the error of the failed write.
  if (auto written = atomic_write_text(files.html_file_path, page); !written) {
    (void)infra::remove_file(files.markdown_file_path);
    return std::unexpected(written.error());
  }
  files.markdown_file_name = file_name_or(files.markdown_file_path, "export_report.md");
  files.html_file_name = file_name_or(files.html_file_path, "export_report.html");
  return files;
}

}  // namespace ostrel::chat_export
