/*
 * Builds new answer text in three separate ways: a numbered list of search metrics, image links
 * retargeted to references the session resolves, and a closing list of output images the body
 * lacks. Each public function takes a view of the answer and returns its own string, so nothing is
 * shared between them. Both appending functions run their checks first and return the answer
 * unchanged when nothing qualifies. The image functions read the session's assets and path handles
 * without changing them. References placed by the link rewrite are looked for again when deciding
 * which images are already shown.
 */
#include "evidence/answer_sections.hpp"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fmt/core.h>
#include <limits>
#include <optional>
#include <set>

#include "infra/text/ascii.hpp"
#include "infra/text/markdown_addresses.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"

namespace ostrel::evidence {

namespace {

using tools::ArtifactMetricUnit;
using tools::MetricUnitKind;

// Matches only when the heading word is alone on its line, with optional '#' marks, bold marks and
// a closing colon: "## Sources" and "**References**:" match, "## Sources used" does not. The
// static local compiles the pattern once, on the first call.
const infra::Regex& SOURCES_HEADING_RE() {
  static const infra::Regex re = infra::Regex::fixed(
      R"re((?i)^\s{0,3}(?:#{1,6}\s*)?(?:\*\*)?\s*(sources?|references?|来源|引用|参考|参照元)\s*(?:\*\*)?\s*[:：]?\s*$)re");
  return re;
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// A count from a JSON number: negatives count as 0, floats are cut to a whole
// number (saturating at the largest unsigned value); anything else is missing.
std::optional<std::uint64_t> metric_count(const infra::OrderedJson& metrics, const char* key) {
  if (!metrics.is_object()) return std::nullopt;
  const auto it = metrics.find(key);
  if (it == metrics.end() || !it->is_number()) return std::nullopt;
  // An unsigned JSON number also answers true to is_number_integer, so it is tested first;
  // otherwise values above the signed 64-bit range would be read through a signed type.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer()) {
    const auto value = it->get<std::int64_t>();
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
  }
  const double value = it->get<double>();
  // Written as a negated comparison so that NaN gives 0 as well as negatives. A value such as 0.7
  // passes and is cut to 0 by the final cast.
  if (!(value > 0)) return 0;
  // As a double this literal rounds up to 2^64, so each value that gets past the test fits the
  // cast. Casting a larger one would be undefined behaviour.
  if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// Integers are accepted as well as floats, and unlike metric_count a negative value is passed on
// unchanged.
std::optional<double> metric_float(const infra::OrderedJson& metrics, const char* key) {
  if (!metrics.is_object()) return std::nullopt;
  const auto it = metrics.find(key);
  if (it == metrics.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

bool is_appendix_visibility(std::string_view visibility) {
  const std::string lowered = infra::ascii_lowercase(infra::trim_whitespace(visibility));
  return lowered == "user_appendix" || lowered == "answer_appendix";
}

// Length is counted in characters, not bytes, so 900 Chinese characters pass just as 900 Latin
// ones do. Shorter answers need one of the words anywhere in the text: "reported" satisfies
// "report", and "### " contains "## ". The English words are searched in a lowercased copy; the
// Chinese ones need no case folding.
bool answer_invites_traceability(std::string_view answer) {
  if (infra::utf8_char_count(answer) > 899) return true;
  const std::string lowered = infra::ascii_lowercase(answer);
  for (std::string_view word : {"## ", "report", "search traceability", "search statistics"})
    if (contains(lowered, word)) return true;
  for (std::string_view word : {"报告", "检索统计", "检索追溯", "查全率", "召回率"})
    if (contains(answer, word)) return true;
  return false;
}

// A missing count shows as "?" so that an overlap line keeps its three figures in place; summary
// lines leave missing counts out instead.
std::string count_text(std::optional<std::uint64_t> count) { return count ? std::to_string(*count) : "?"; }

// Gives the extension without its dot: "out/Plot.PNG" becomes "png". The size test covers both a
// name without an extension and one ending in a bare dot, whose extension is just ".".
std::string image_extension(std::string_view path) {
  const std::filesystem::path p{std::string(path)};
  std::string ext = p.extension().string();
  if (ext.size() <= 1) return {};
  return infra::ascii_lowercase(std::string_view(ext).substr(1));
}

bool has_image_extension(std::string_view path) {
  return infra::is_one_of(image_extension(path), {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"});
}

// Derives the alt text from the file name: "out/line_chart-2.png" gives "line chart 2". A stem
// that is blank or not valid UTF-8 falls back to fixed text, so broken bytes never reach the
// answer through the alt text.
std::string generated_image_alt(std::string_view path) {
  const std::string stem = std::filesystem::path{std::string(path)}.stem().string();
  if (stem.empty() || !infra::is_valid_utf8(stem) || infra::is_all_whitespace(stem)) return "generated image";
  std::string alt = stem;
  for (char& c : alt)
    if (c == '_' || c == '-') c = ' ';
  return alt;
}

std::string lowered_language(std::string_view reply_language) {
  return infra::ascii_lowercase(infra::trim_whitespace(reply_language));
}

// The new destination for an image path, when the session knows a better one.
std::optional<std::string> session_image_destination(std::string_view path, const runtime::SessionState& session) {
  // A known asset key is already a good destination and comes back as it is. An unknown "@image:"
  // key reaches the end and gives nothing, because its colon keeps it out of the bare name case
  // below.
  if (path.starts_with("@image:") && session.image_assets.contains(std::string(path))) return std::string(path);
  // A bare name has no slash, backslash or colon; "plot.png" is compared with assets whose
  // reference is "@image:plot.png".
  if (path.find_first_of("/\\:") == std::string_view::npos) {
    const std::string wanted = "@image:" + std::string(path);
    std::optional<std::string> found;
    std::size_t matches = 0;
    for (const auto& [key, asset] : session.image_assets) {
      if (infra::trim_whitespace(asset.image_ref) != wanted) continue;
      ++matches;
      found = asset.image_ref;
    }
    // Two assets with the same reference make the name ambiguous, so the link is left alone rather
    // than pointed at one of them by chance.
    return matches == 1 ? found : std::nullopt;
  }
  const std::string_view trimmed = infra::trim_whitespace(path);
  if (trimmed.starts_with("@tool:")) {
    // A handle that does not resolve for reading falls through to no destination, which leaves the
    // link as written.
    const auto resolved = runtime::resolve_handle_ref(session, trimmed, runtime::FsPathIntent::read);
    if (resolved) return runtime::canonical_user_visible_ref_for_path(session, *resolved);
  }
  return std::nullopt;
}

}  // namespace

std::string append_search_traceability_section(std::string_view answer, std::string_view search_metrics_visibility,
                                               const std::vector<ArtifactMetricUnit>& metric_units,
                                               std::string_view reply_language) {
  if (!is_appendix_visibility(search_metrics_visibility) || metric_units.empty()) return std::string(answer);
  std::size_t summaries = 0, overlaps = 0;
  for (const auto& unit : metric_units) (unit.metric_kind == MetricUnitKind::search_summary ? summaries : overlaps)++;
  if (summaries < 2 && overlaps < 1) return std::string(answer);
  if (!answer_invites_traceability(answer)) return std::string(answer);

  // The wording follows the answer as well as the language code: with the code "en", an answer
  // containing "报告" still gets the Chinese section. Only a "zh" prefix counts as a Chinese code
  // here.
  bool chinese = lowered_language(reply_language).starts_with("zh");
  for (std::string_view word : {"检索", "查全率", "召回率", "报告"})
    if (contains(answer, word)) chinese = true;
  const std::string_view separator = chinese ? "；" : " | ";

  std::vector<std::string> lines;
  lines.emplace_back(chinese ? "## 检索统计" : "## Search Traceability");
  lines.emplace_back();
  lines.emplace_back(chinese ? "以下统计由系统根据持久化检索结果自动生成；每行对应一次检索批次，标签如 `[SS1]` / `[SO1]` 仅为本回答内的追溯编号。"
                             : "The following counts are system-generated from persisted search runs. Labels such as "
                               "`[SS1]` and `[SO1]` are local trace keys within this answer.");
  lines.emplace_back();
  // Each kind has its own numbering from 1, and all summaries come before the overlaps. Units in
  // the order summary, overlap, summary therefore give SS1, SS2, SO1.
  std::size_t summary_no = 0, overlap_no = 0;
  for (const auto& unit : metric_units) {
    if (unit.metric_kind != MetricUnitKind::search_summary) continue;
    const std::string query = unit.query ? infra::truncate_chars(*unit.query, 80) : unit.tool_name;
    std::vector<std::string> parts{fmt::format("{}\"{}\"", chinese ? "检索词：" : "Query: ", query)};
    if (auto n = metric_count(unit.metrics, "matched_total")) parts.push_back(std::string(chinese ? "命中总量 " : "Matched: ") + std::to_string(*n));
    if (auto n = metric_count(unit.metrics, "returned_count")) parts.push_back(std::string(chinese ? "返回条数 " : "Returned: ") + std::to_string(*n));
    // The second key is read only when the first is missing or not a number; a stored 0 is a real
    // count and is kept.
    auto total = metric_count(unit.metrics, "total_available");
    if (!total) total = metric_count(unit.metrics, "total_count");
    if (total) parts.push_back(std::string(chinese ? "总可用量 " : "Total available: ") + std::to_string(*total));
    lines.push_back(fmt::format("- [SS{}] {}", ++summary_no, infra::join_texts(parts, separator)));
  }
  for (const auto& unit : metric_units) {
    if (unit.metric_kind != MetricUnitKind::search_overlap) continue;
    std::vector<std::string> parts{
        fmt::format("{}{}", chinese ? "样本池A " : "Pool A: ", count_text(metric_count(unit.metrics, "n_k"))),
        fmt::format("{}{}", chinese ? "样本池B " : "Pool B: ", count_text(metric_count(unit.metrics, "n_s"))),
        fmt::format("{}{}", chinese ? "交集 " : "Overlap: ", count_text(metric_count(unit.metrics, "n_ks")))};
    // Estimates are rounded for display only: 1234.567 shows as 1234.57, and a recall of 0.87654
    // as 0.8765.
    if (auto v = metric_float(unit.metrics, "chapman_estimate")) parts.push_back(std::string(chinese ? "Chapman估计 " : "Chapman: ") + fmt::format("{:.2f}", *v));
    if (auto v = metric_float(unit.metrics, "recall_estimate")) parts.push_back(std::string(chinese ? "召回率估计 " : "Recall: ") + fmt::format("{:.4f}", *v));
    lines.push_back(fmt::format("- [SO{}] {}{}", ++overlap_no, chinese ? "重叠估计：" : "Overlap estimate: ", infra::join_texts(parts, separator)));
  }
  const std::string section{infra::trim_whitespace(infra::join_texts(lines, "\n"))};
  std::string out(answer);
  // A blank answer gets no separating empty line, though its own whitespace stays in front of the
  // section.
  if (!infra::is_all_whitespace(answer)) out += "\n\n";
  out += section;
  return out;
}

std::string rewrite_markdown_image_destinations(std::string_view answer, const runtime::SessionState& session) {
  std::string out;
  std::size_t copied = 0;
  // Text is copied in pieces between replaced links, so the links must come in text order without
  // overlapping: `copied` only moves forward. A skipped link needs no work, since the next copied
  // piece or the final tail includes it.
  for (const infra::MarkdownImageLink& link : infra::find_markdown_image_links(answer)) {
    const auto destination = session_image_destination(link.target, session);
    if (!destination) continue;
    out += answer.substr(copied, link.begin - copied);
    copied = link.end;
    out += fmt::format("![{}]({}{})", link.alt, infra::markdown_link_destination(*destination), link.suffix);
  }
  out += answer.substr(copied);
  return out;
}

std::string append_generated_images_section(std::string_view answer, const std::vector<std::string>& output_paths,
                                            const runtime::SessionState* session, std::string_view reply_language) {
  std::string body;
  bool first = true;
  // The split serves only the search for shown images; the output is built from the original
  // answer. Stopping at the sources heading means that an image named only in the source list
  // still counts as not shown.
  for (std::string_view line : infra::split_lines_without_cr(answer)) {
    if (SOURCES_HEADING_RE().search(line)) break;
    if (!first) body += '\n';
    body += line;
    first = false;
  }
  std::vector<std::string> shown;
  std::set<std::string, std::less<>> seen;
  for (const std::string& raw : output_paths) {
    const std::string_view path = infra::trim_whitespace(raw);
    if (path.empty() || !has_image_extension(path)) continue;
    // Repeated paths are dropped after trimming, and the first one fixes the position in the
    // output.
    if (!seen.emplace(path).second) continue;
    if (contains(body, path)) continue;
    if (session) {
      // The body may show the image under its user-visible reference instead of its path, for
      // instance after rewrite_markdown_image_destinations, so that form is searched too. Without
      // a session only the path itself can be matched.
      if (auto ref = runtime::canonical_user_visible_ref_for_path(*session, std::filesystem::path{std::string(path)});
          ref && contains(body, *ref))
        continue;
      bool shown_as_asset = false;
      // An image can also be shown through a session asset: the asset's reference must occur in
      // the body, and its original or preview source must be this path.
      for (const auto& [key, asset] : session->image_assets) {
        const std::string_view ref = infra::trim_whitespace(asset.image_ref);
        if (ref.empty() || !contains(body, ref)) continue;
        if (infra::trim_whitespace(asset.original_source) == path ||
            infra::trim_whitespace(asset.preview_source.path_or_url) == path)
          shown_as_asset = true;
      }
      if (shown_as_asset) continue;
    }
    shown.emplace_back(path);
  }
  if (shown.empty()) return std::string(answer);

  const std::string language = lowered_language(reply_language);
  const char* heading = language.starts_with("zh") || language.starts_with("cn") ? "生成图片"
                        : language.starts_with("ja")                            ? "生成画像"
                                                                                 : "Generated Images";
  std::string out(infra::trim_whitespace_end(answer));
  if (!out.empty()) out += "\n\n";
  out += fmt::format("## {}\n\n", heading);
  for (const std::string& path : shown)
    out += fmt::format("![{}]({})\n\n", generated_image_alt(path), infra::markdown_link_destination(path));
  // Removes the blank line that the loop leaves after the last image, so the result ends with the
  // link itself.
  out.resize(infra::trim_whitespace_end(out).size());
  return out;
}

}  // namespace ostrel::evidence
