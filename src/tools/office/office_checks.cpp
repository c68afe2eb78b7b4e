/*
 * Judges builder scripts, finished Office files and inspect manifests by a chain of tests that
 * stops at the first failure. The file checks start with the name and lstat results; the package
 * check then opens the ZIP, compares its entry names with what the artifact type needs and
 * searches worksheet XML for error values. The manifest functions share one bounded read and
 * parse, then look values up by JSON pointer. Formula errors can be caught in the worksheet bytes
 * or through the manifest's count, and both messages are built by the same text helper. Nothing is
 * kept between calls: the error context passed in supplies the artifact type and goes into each
 * office error.
 */
#include "tools/office/office_checks.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <unistd.h>
#include <system_error>
#include <unordered_set>
#include <vector>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "tools/files/office/office_package.hpp"
#include "tools/files/office/sheet_grid.hpp"
#include "tools/files/office/workbook.hpp"

namespace fs = std::filesystem;

namespace ostrel::tools {
namespace {

using infra::Json;

// These hints reach the caller inside the office error and name the next step by action and field
// name, so renaming an action such as run_builder or a field such as final.default_ref means
// changing the text here and in the hints written inline below.
constexpr std::string_view kBuilderHint = "Write the deterministic builder at builder.default_ref before run_builder.";
constexpr std::string_view kPlanFinalHint = "Use the final.default_ref returned by office plan_workspace.";
constexpr std::string_view kRegenerateHint = "Regenerate the Office file from the builder.";
constexpr std::string_view kRegenerateInspectHint =
    "Regenerate the Office file from the builder and rerun render_inspect.";
constexpr std::string_view kWorkbookHint = "Regenerate the workbook from the builder and rerun render_inspect.";
constexpr std::string_view kQaFailedHint = "Fix the builder output and rerun run_builder -> render_inspect.";

// The longest value here, 7 bytes, fixes how much text FormulaErrorScan carries from one piece to
// the next; a longer value needs a larger `keep` there.
constexpr std::array<std::string_view, 7> kFormulaErrors = {"#REF!", "#DIV/0!", "#VALUE!", "#NAME?",
                                                            "#N/A",  "#NULL!",  "#NUM!"};

// Limits only how many cells a message spells out; the remainder is given as a number.
constexpr std::size_t kNamedErrorLimit = 10;

std::string system_text(int error) { return infra::file_error_text(error); }

// "Data!A3", the sheet name quoted as a formula would quote it.
std::string cell_name(const std::string& sheet, std::size_t row, std::size_t column) {
  // ASCII letters and underscore only, tested by range so that the locale plays no part; a byte of
  // a multi-byte UTF-8 letter fails and the whole sheet name gets quoted.
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  // A plain name starts with a letter or underscore and goes on with letters, digits, underscores
  // or dots. "Data" stays bare, while "2024", "Q1 Data" and an empty name are quoted.
  const bool plain = !sheet.empty() && letter(sheet.front()) &&
                     std::ranges::all_of(sheet, [&](char c) { return letter(c) || infra::is_ascii_digit(c) || c == '.'; });
  std::string name = sheet;
  if (!plain) {
    name = "'";
    // An apostrophe inside quotes is doubled, so the sheet Bob's gives 'Bob''s'!A3.
    for (char c : sheet) name += c == '\'' ? std::string("''") : std::string(1, c);
    name += "'";
  }
  return name + "!" + a1_reference(row, column);
}

// " Data!A3 shows #DIV/0! (=1/A2); ... and 4 more." for the cells named, of `total`.
std::string named_errors_text(const std::vector<std::string>& named, long long total) {
  // With no cell named, the caller's sentence stands alone, without a list or a remainder.
  if (named.empty()) return {};
  std::string text;
  for (std::size_t i = 0; i < named.size() && i < kNamedErrorLimit; ++i) text += (i ? "; " : " ") + named[i];
  // `total` may exceed the cells named, because a manifest's count is separate from its list. With
  // 14 named and a total of 14, ten are shown and "; and 4 more" follows; with 3 named and a total
  // of 7 the suffix is also "; and 4 more". A total below the number shown adds nothing.
  const long long shown = static_cast<long long>(std::min(named.size(), kNamedErrorLimit));
  if (total > shown) text += fmt::format("; and {} more", total - shown);
  return text + ".";
}

// The cells of the workbook that hold an error value, as the workbook reader gives them.
std::vector<std::string> error_cells(const fs::path& path) {
  std::vector<std::string> named;
  // A workbook that cannot be opened gives an empty list, not an error: the caller has already
  // found the error value in the XML and needs the names only to make its message more useful.
  auto workbook = open_workbook(path);
  if (!workbook) return named;
  for (const WorkbookSheet& sheet : workbook->sheets) {
    if (!sheet.range) continue;
    for (const PlacedCell& placed : sheet.range->cells) {
      if (const auto* error = std::get_if<CellError>(&placed.cell)) {
        // Cell positions are relative to the sheet's range, so the range's top and left are added
        // back. A cell at row 2 of a range whose top is 5 is named from row 7.
        named.push_back(cell_name(sheet.name, sheet.range->top + placed.row, sheet.range->left + placed.column) +
                        " shows " + error->code);
      }
    }
  }
  return named;
}

// The parts are compared with ZIP entry names exactly, case included. The spreadsheet list sits
// after the switch so that every path through the function returns a value.
std::vector<std::string_view> required_parts(OfficeArtifactType type) {
  switch (type) {
    case OfficeArtifactType::document:
      return {"[Content_Types].xml", "_rels/.rels", "word/document.xml"};
    case OfficeArtifactType::presentation:
      return {"[Content_Types].xml", "_rels/.rels", "ppt/presentation.xml"};
    case OfficeArtifactType::spreadsheet:
      break;
  }
  return {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml"};
}

// The prefix may end inside a file name: "ppt/slides/slide" accepts "ppt/slides/slide1.xml" but
// not "ppt/slides/_rels/slide1.xml.rels".
bool is_part_under(const std::string& name, std::string_view prefix) {
  return name.starts_with(prefix) && name.ends_with(".xml");
}

// Whether the worksheet's bytes hold a formula error value, read in pieces
// that overlap by the longest value less one, so a value split between two
// pieces is still found.
class FormulaErrorScan {
 public:
  // Returns false once a value is found, as there is no need for more bytes, and true to ask for
  // the next piece. One object serves one worksheet, since both the carried text and the result
  // would otherwise leak into the next.
  bool feed(std::string_view chunk) {
    window_.append(chunk);
    for (std::string_view value : kFormulaErrors) {
      if (window_.find(value) != std::string::npos) {
        found_ = true;
        return false;
      }
    }
    constexpr std::size_t keep = 6;  // "#DIV/0!" and "#VALUE!" less one
    // The tail is cut after the search, never before it. If one piece ends in "#DI" and the next
    // starts with "V/0!", the kept "#DI" joins up to "#DIV/0!". Six bytes cannot hold a whole
    // 7-byte value, and memory stays bounded by one piece plus the tail.
    if (window_.size() > keep) window_.erase(0, window_.size() - keep);
    return true;
  }
  bool found() const { return found_; }

 private:
  std::string window_;
  bool found_ = false;
};

// Paths equal component by component, empty components (doubled or trailing
// separators) ignored.
bool same_components(const fs::path& a, const fs::path& b) {
  // Only empty components are dropped, so "a//b/" equals "a/b", but "a/./b" does not, because "."
  // is kept as a component.
  auto parts = [](const fs::path& path) {
    std::vector<std::string> out;
    for (const fs::path& part : path) {
      if (!part.empty()) out.push_back(part.native());
    }
    return out;
  };
  return parts(a) == parts(b);
}

// Compares the spelling first, which needs no disk access and settles the usual case even when a
// path cannot be resolved. Only then are both canonical paths compared, and an error on either
// side counts as a different file.
bool names_final_file(const std::string& manifest_final, const fs::path& final_path) {
  const fs::path named(manifest_final);
  if (same_components(named, final_path)) return true;
  std::error_code a_error, b_error;
  const fs::path a = infra::canonical_path(named, a_error);
  const fs::path b = infra::canonical_path(final_path, b_error);
  return !a_error && !b_error && a == b;
}

// The inspect script's manifest: a page of checks, never near this size.
constexpr std::uint64_t kInspectManifestMaxBytes = 8ull << 20;

// Both manifest readers come through here, so the size limit and the UTF-8 test apply before any
// text reaches the JSON parser. The error is a plain reason that the caller wraps or drops.
std::expected<std::string, std::string> read_manifest_text(const fs::path& path) {
  auto text = infra::read_file_bytes(path, kInspectManifestMaxBytes);
  if (!text) return std::unexpected(infra::read_limit_error_text(text.error(), kInspectManifestMaxBytes));
  if (!infra::is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*text);
}

// The manifest's value within the bound of what another program wrote (it takes many times its text).
std::expected<Json, std::string> parse_manifest(const std::string& text) {
  auto parsed = infra::json_parse_within(text);
  // Checked ahead of the missing value so that a manifest that is too deep or too large is
  // reported as such and not as a syntax error.
  if (parsed.passed_a_bound())
    return std::unexpected(infra::json_bound_passed_reason(parsed.too_deep, infra::max_output_json_tree_bytes));
  if (!parsed.value) return std::unexpected(std::move(parsed.error));
  return std::move(*parsed.value);
}

// A whole number written without fraction or exponent.
std::optional<long long> whole_number(const Json* value) {
  if (!value) return std::nullopt;
  // The unsigned test has to come first, because is_number_integer() is also true for unsigned
  // values. A number above INT64_MAX is clamped to it; a plain conversion could turn negative and
  // slip past the "greater than zero" test on the error count.
  if (value->is_number_unsigned()) {
    auto n = value->get<std::uint64_t>();
    return n > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<long long>(n);
  }
  if (value->is_number_integer()) return value->get<long long>();
  return std::nullopt;
}

// Gives null when the path is absent. Otherwise the result points into `manifest`, so it must not
// be used after that value is moved or destroyed.
const Json* at_pointer(const Json& manifest, std::string_view pointer) {
  try {
    const Json::json_pointer path{std::string(pointer)};
    if (!manifest.contains(path)) return nullptr;
    return &manifest.at(path);
  } catch (const std::exception&) {
    return nullptr;  // a step through a value of the wrong type
  }
}

// The cells the inspect script named: "Data!A3 shows #DIV/0! (=1/A2)".
std::vector<std::string> manifest_error_cells(const Json* list) {
  std::vector<std::string> named;
  if (!list || !list->is_array()) return named;
  for (const Json& entry : *list) {
    if (!entry.is_object()) continue;
    // A missing key and a value that is not a string both read as empty text, so one odd field
    // does not discard the entry.
    auto text = [&](const char* key) {
      auto found = entry.find(key);
      return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    // An entry without a cell name has nothing to point at and is left out, but the manifest's
    // count may still include it, and it then shows up in the "and N more" part.
    if (text("cell").empty()) continue;
    std::string line = text("cell") + " shows " + (text("value").empty() ? "an error" : text("value"));
    if (!text("formula").empty()) line += " (=" + text("formula") + ")";
    named.push_back(std::move(line));
  }
  return named;
}

}  // namespace

std::expected<void, std::string> ensure_regular_file(const fs::path& builder_path, const OfficeErrorContext& context) {
  struct stat info {};
  // lstat describes the link itself, so a symlink to a regular file fails the S_ISREG test below,
  // as do directories, pipes and devices.
  if (::lstat(builder_path.c_str(), &info) != 0) {
    return std::unexpected(
        office_error(context, "OFFICE_BUILDER_REF_INVALID", builder_path, "Builder file does not exist.", kBuilderHint));
  }
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(office_error(
        context, "OFFICE_BUILDER_REF_INVALID", builder_path,
        "Office workflow refs must point to regular session files, not symlinks or directories.", kBuilderHint));
  }
  return {};
}

std::expected<void, std::string> ensure_final_file(const fs::path& final_path, std::string_view final_ref,
                                                   const OfficeErrorContext& context) {
  std::string extension = final_path.extension().native();
  // extension() keeps its leading dot, which has to go before the comparison: "report.XLSX" gives
  // "XLSX", then "xlsx". A name without an extension stays empty and fails on length.
  if (!extension.empty()) extension.erase(0, 1);
  if (!infra::is_valid_utf8(extension) || extension.size() != 4 ||
      infra::ascii_lowercase(extension) != office_artifact_extension(context.type)) {
    return std::unexpected(office_error(context, "OFFICE_FINAL_INVALID", final_path,
                                        "Final file extension does not match artifact_type.", kPlanFinalHint));
  }
  struct stat info {};
  if (::lstat(final_path.c_str(), &info) != 0) {
    return std::unexpected(office_error(context, "OFFICE_FINAL_MISSING", final_path,
                                        "Final Office file does not exist.",
                                        "Run the builder and render/inspect loop before finalize."));
  }
  // A zero-byte file is refused here, before any attempt to read it as a package.
  if (!S_ISREG(info.st_mode) || info.st_size <= 0) {
    return std::unexpected(office_error(context, "OFFICE_FINAL_INVALID", final_path,
                                        "Final Office file is empty or not a file.", kRegenerateHint));
  }
  // Tests the ref as text, not the path on disk, and wants a slash on both sides: "a/final/b.docx"
  // passes and "final/b.docx" does not.
  if (final_ref.find("/final/") == std::string_view::npos) {
    return std::unexpected(office_error(context, "OFFICE_FINAL_INVALID", final_path,
                                        "Final ref must include a final/ directory.", kPlanFinalHint));
  }
  return {};
}

// Does not compare the extension or the ref; those belong to ensure_final_file. What the package
// must contain follows from context.type alone.
std::expected<void, std::string> ensure_native_office_file(const fs::path& final_path,
                                                           const OfficeErrorContext& context) {
  auto fail = [&](std::string message, std::string_view hint) {
    return std::unexpected(office_error(context, "OFFICE_FINAL_INVALID", final_path, message, hint));
  };
  auto fd = infra::open_for_reading(final_path, O_RDONLY);
  if (!fd) return fail("Failed to open final Office file: " + system_text(fd.error()), kRegenerateHint);
  auto package = OfficePackage::open_descriptor(std::move(*fd));
  if (!package) return fail("Final Office file is not a valid OOXML package: " + package.error(), kRegenerateInspectHint);

  std::unordered_set<std::string> names;
  const std::uint64_t count = package->entry_count();
  // Every entry is opened, not just the required ones, so a damaged entry anywhere in the archive
  // fails the file. The names gathered here serve all the part tests below.
  for (std::uint64_t index = 0; index < count; ++index) {
    auto name = package->open_entry_name(index);
    if (!name) return fail("Failed to inspect OOXML archive part: " + name.error(), kRegenerateHint);
    names.insert(std::move(*name));
  }

  // All missing parts are collected before failing, so one error names them together, for example
  // ["_rels/.rels", "word/document.xml"].
  std::vector<std::string> missing;
  for (std::string_view part : required_parts(context.type)) {
    if (!names.contains(std::string(part))) missing.push_back(fmt::format("\"{}\"", part));
  }
  if (!missing.empty()) {
    std::string list = "[";
    for (std::size_t i = 0; i < missing.size(); ++i) list += (i ? ", " : "") + missing[i];
    list += "]";
    return fail("Final Office file is missing required OOXML parts: " + list, kRegenerateInspectHint);
  }

  if (context.type == OfficeArtifactType::presentation) {
    if (std::ranges::none_of(names, [](const std::string& n) { return is_part_under(n, "ppt/slides/slide"); })) {
      return fail("Final PPTX has no slide XML parts.", "Regenerate the deck from the builder and rerun render_inspect.");
    }
  }
  if (context.type != OfficeArtifactType::spreadsheet) return {};

  std::vector<std::string> worksheets;
  for (const std::string& name : names) {
    if (is_part_under(name, "xl/worksheets/sheet")) worksheets.push_back(name);
  }
  if (worksheets.empty()) return fail("Final XLSX has no worksheet XML parts.", kWorkbookHint);
  // The set has no fixed order; sorting makes the same workbook report the same sheet first each
  // time. The order is by text, so sheet10.xml comes before sheet2.xml.
  std::ranges::sort(worksheets);
  for (const std::string& sheet : worksheets) {
    FormulaErrorScan scan;
    auto read = package->stream(sheet, [&](std::string_view chunk) { return scan.feed(chunk); });
    // A read failure is reported before the scan result is looked at, so an unreadable sheet never
    // counts as one without errors.
    if (!read) {
      return fail(read.error().opening ? fmt::format("Failed to read worksheet part '{}': {}", sheet, read.error().text)
                                       : fmt::format("Failed to read worksheet XML '{}': {}", sheet, read.error().text),
                  kWorkbookHint);
    }
    if (scan.found()) {
      // The byte search above decides the failure; this second reading, through the workbook
      // reader, covers all sheets and only supplies cell names. If it finds none, the message ends
      // after its first sentence.
      const std::vector<std::string> named = error_cells(final_path);
      return fail("Final XLSX contains formula error values." +
                      named_errors_text(named, static_cast<long long>(named.size())),
                  "Fix the workbook builder and rerun build -> render_inspect.");
    }
  }
  return {};
}

std::expected<Json, std::string> read_inspect_manifest(const fs::path& manifest_path, const fs::path& final_path,
                                                       const OfficeErrorContext& context) {
  auto fail = [&](std::string_view code, const std::string& message, std::string_view hint) {
    return std::unexpected(office_error(context, code, manifest_path, message, hint));
  };
  auto text = read_manifest_text(manifest_path);
  if (!text) {
    return fail("OFFICE_QA_REQUIRED", "Missing or unreadable Office QA manifest: " + text.error(),
                "Run office render_inspect successfully before finalize.");
  }
  auto manifest = parse_manifest(*text);
  if (!manifest) {
    return fail("OFFICE_QA_REQUIRED", "Office QA manifest is invalid JSON: " + manifest.error(),
                "Rerun office render_inspect before finalize.");
  }
  // A top-level value that is not an object is treated like a missing status. Past this test the
  // manifest is known to be an object, so the later lookups do not check again.
  const Json* status = manifest->is_object() ? at_pointer(*manifest, "/status") : nullptr;
  if (!status || !status->is_string() || status->get<std::string>() != "succeeded") {
    const Json* error = manifest->is_object() ? at_pointer(*manifest, "/error") : nullptr;
    const std::string reason =
        error && error->is_string() ? error->get<std::string>() : "inspect-manifest status was not succeeded";
    return fail("OFFICE_QA_FAILED", "Office QA did not succeed: " + reason, kQaFailedHint);
  }
  // Both flags must be present and be the boolean true; a missing flag or the string "true" fails.
  for (std::string_view flag : {"/qa/zip_valid", "/qa/valid_native_office"}) {
    const Json* value = at_pointer(*manifest, flag);
    if (!value || !value->is_boolean() || !value->get<bool>()) {
      return fail("OFFICE_QA_FAILED",
                  "Office QA manifest does not mark the final file as a valid native Office document.", kQaFailedHint);
    }
  }
  // Unlike the flags, the count is optional: the test refuses only a whole number above zero. The
  // count, not the length of the list, is the total in the message, so a count of 5 with 3 cells
  // listed ends in "; and 2 more".
  if (auto count = whole_number(at_pointer(*manifest, "/qa/formula_error_count")); count && *count > 0) {
    return fail("OFFICE_QA_FAILED",
                "Office QA manifest reports formula errors." +
                    named_errors_text(manifest_error_cells(at_pointer(*manifest, "/qa/formula_errors")), *count),
                "Fix the workbook builder and rerun run_builder -> render_inspect.");
  }
  const Json* named = at_pointer(*manifest, "/final_path");
  if (named && named->is_string() && !names_final_file(named->get<std::string>(), final_path)) {
    return fail("OFFICE_QA_FAILED", "Office QA manifest belongs to a different final file.",
                "Rerun office render_inspect for the requested final_ref.");
  }
  // The lookups above point into this value, so it is moved out only after the last of them has
  // been used.
  return std::move(*manifest);
}

// Meant for describing a manifest, not judging it: a failed status still gives a summary, and
// fields that are missing or of the wrong type become "unknown", or "none" for the error.
std::optional<std::string> inspect_manifest_error_summary(const fs::path& manifest_path) {
  auto text = read_manifest_text(manifest_path);
  if (!text) return std::nullopt;
  auto manifest = parse_manifest(*text);
  if (!manifest) return std::nullopt;
  auto text_at = [&](std::string_view pointer, std::string_view missing) {
    const Json* value = manifest->is_object() ? at_pointer(*manifest, pointer) : nullptr;
    return value && value->is_string() ? value->get<std::string>() : std::string(missing);
  };
  auto flag_at = [&](std::string_view pointer) {
    const Json* value = manifest->is_object() ? at_pointer(*manifest, pointer) : nullptr;
    if (!value || !value->is_boolean()) return std::string("unknown");
    return std::string(value->get<bool>() ? "true" : "false");
  };
  const Json* count = manifest->is_object() ? at_pointer(*manifest, "/qa/formula_error_count") : nullptr;
  std::string count_text = "unknown";
  // Unsigned counts are printed directly, so one above INT64_MAX appears in full instead of
  // clamped by whole_number. A negative count such as -2 stays "unknown".
  if (count && count->is_number_unsigned()) count_text = std::to_string(count->get<std::uint64_t>());
  else if (auto whole = whole_number(count); whole && *whole >= 0) count_text = std::to_string(*whole);
  return fmt::format("status={} error={} zip_valid={} valid_native_office={} formula_error_count={}",
                     text_at("/status", "unknown"), text_at("/error", "none"), flag_at("/qa/zip_valid"),
                     flag_at("/qa/valid_native_office"), count_text);
}

}  // namespace ostrel::tools
