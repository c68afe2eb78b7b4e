#pragma once
// Citations and links in exported replies: the body normalisation (outer
// fence removed, bare URLs of source lines made "View source" links), image
// links made relative to the output folder, the canonical form of a source
// URL, bare URLs cut out of running text, source descriptions split into
// readable segments, and the sources heading in three languages.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/regex.hpp"

namespace ostrel::chat_export {

// "[S3]" citation markers; group "ref".
const infra::Regex& source_reference_re();
// "[label](https://...)" web links; groups "label" and "url".
const infra::Regex& markdown_link_re();
// `<a href="https://...">label</a>` as the HTML writer writes a link without a
// title; groups "href" and "label".
const infra::Regex& html_bare_url_link_re();

inline constexpr std::string_view kExportContentEmpty = "Export content is empty";

// The body trimmed, one outer ``` fence removed, bare URLs of source lines
// made "[View source](URL)" links; ends with "\n". Fails with
// "Export content is empty".
std::expected<std::string, std::string> normalize_export_markdown_body(std::string_view text);

// The body normalisation, then image links to local files inside `base`
// rewritten relative to it with "/", as addresses that a browser and the
// interface read alike (others kept as written).
std::expected<std::string, std::string> normalize_export_markdown_for_output(std::string_view text,
                                                                             const std::filesystem::path& base);

// The URL in its standard form with trailing "/" removed from a path other
// than "/"; none for a text that is not an absolute URL.
std::optional<std::string> canonicalize_export_source_url(std::string_view url);

// The byte offset of the next "http://" or "https://" not right after a quote,
// "(" or "<".
std::optional<std::size_t> find_next_bare_url(std::string_view text);

struct UrlAndPunctuation {
  std::string_view url;
  std::string_view punctuation;
};
// The URL at the start of `text` and the punctuation cut off its end.
UrlAndPunctuation split_url_and_trailing_punctuation(std::string_view text);

std::vector<std::string> normalize_export_source_segments(std::string_view description);
// Retrieval-time notes ("retrieved_at: ...").
bool is_volatile_export_source_segment(std::string_view segment);
// "Sources", "References", ... (ASCII case ignored), "来源", "参照元", "参考资料", "参考文献".
bool is_sources_heading(std::string_view heading);

// The label of a "View source" link in a report language ("en", "zh", "ja").
std::string_view view_source_label(std::string_view language);

}  // namespace ostrel::chat_export
