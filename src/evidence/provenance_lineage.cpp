#include "evidence/provenance_lineage.hpp"

#include <array>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

constexpr std::array<std::string_view, 11> lineage_keys = {
    "source_artifact_ref", "source_artifact_refs", "input_artifact_ref", "input_artifact_refs",
    "upstream_artifact_ref", "upstream_artifact_refs", "lineage_ref", "lineage_refs",
    "derived_from_ref", "derived_from_refs", "derived_from"};

struct IntegrityNote {
  AppendixLanguage language;
  std::string_view base;
  std::string_view lane_sentence;
};

constexpr std::array<IntegrityNote, 3> integrity_notes = {{
    {AppendixLanguage::Chinese,
     "来源校验提示：部分产物只有输出路径，未记录可校验的上游来源；请回到生成脚本或输入 artifact 复核数据边界。",
     " 在混合证据回答中，请将专利/论文、公开网页与本地/内部文档支持分开列示。"},
    {AppendixLanguage::English,
     "Source verification notice: some artifacts only have output paths and no verifiable upstream source record; "
     "review the generating script or input artifact before relying on the data boundary.",
     " In mixed-evidence answers, keep patent/paper, public-web, and local/internal-document support in separate lanes."},
    {AppendixLanguage::Japanese,
     "ソース確認メモ: 一部の成果物は出力パスのみで、検証可能な上流ソースが記録されていません。生成スクリプトまたは入力 artifact "
     "でデータ境界を確認してください。",
     " 混合証拠の回答では、特許/論文、公開 Web、ローカル/内部文書の根拠を分けて整理してください。"},
}};

bool is_white_space_before(std::string_view line, std::size_t at) {
  // The code point that ends just before `at`.
  std::size_t start = at;
  while (start > 0 && (static_cast<unsigned char>(line[start - 1]) & 0xC0) == 0x80) --start;
  if (start == 0) return false;
  --start;
  return infra::is_unicode_whitespace(infra::utf8_code_point_at(line, start));
}

bool opens_assignment(std::string_view line, std::size_t at) {
  if (at == 0) return true;
  const char before = line[at - 1];
  return before == ',' || before == ';' || before == '[' || before == '|' || is_white_space_before(line, at);
}

bool ends_value(std::string_view text, std::size_t at) {
  const char c = text[at];
  return c == ';' || c == ']' || c == '|' || infra::is_unicode_whitespace(infra::utf8_code_point_at(text, at));
}

bool is_value_edge(char c) { return c == '"' || c == '\'' || c == ',' || c == '[' || c == ']' || c == '`'; }

}  // namespace

std::optional<std::string_view> provenance_assignment_value(std::string_view line, std::string_view key) {
  const std::string lowered_line = infra::ascii_lowercase(line);
  const std::string lowered_key = infra::ascii_lowercase(key);
  for (const char separator : {'=', ':'}) {
    const std::string needle = lowered_key + separator;
    for (std::size_t at = lowered_line.find(needle); at != std::string::npos; at = lowered_line.find(needle, at + 1)) {
      if (!opens_assignment(line, at)) continue;
      std::string_view rest = infra::trim_whitespace_start(line.substr(at + needle.size()));
      std::size_t end = 0;
      while (end < rest.size() && !ends_value(rest, end)) end += infra::utf8_char_length(rest, end);
      std::string_view value = rest.substr(0, std::min(end, rest.size()));
      while (!value.empty() && is_value_edge(value.front())) value.remove_prefix(1);
      while (!value.empty() && is_value_edge(value.back())) value.remove_suffix(1);
      value = infra::trim_whitespace(value);
      if (!value.empty()) return value;
    }
  }
  return std::nullopt;
}

bool looks_like_data_lineage_ref(std::string_view value) {
  const std::string lowered = infra::ascii_lowercase(infra::trim_whitespace(value));
  if (lowered.empty() || lowered == "null" || lowered == "none") return false;
  if (lowered.find("artifact") != std::string::npos) return true;
  for (std::string_view prefix :
       {"tr_req-", "session://", "@tool:", "@session/output/", "@session/downloads/", "@session/data/"})
    if (lowered.starts_with(prefix)) return true;
  for (std::string_view suffix : {".json", ".ndjson", ".csv", ".tsv", ".parquet", ".xlsx"})
    if (lowered.ends_with(suffix)) return true;
  return false;
}

bool provenance_line_has_derived_artifact_lineage(std::string_view line) {
  for (std::string_view key : lineage_keys)
    if (auto value = provenance_assignment_value(line, key); value && looks_like_data_lineage_ref(*value)) return true;
  return false;
}

std::string localized_source_integrity_note(AppendixLanguage language, bool mixed, bool cross_lane) {
  for (const IntegrityNote& note : integrity_notes)
    if (note.language == language) {
      std::string text(note.base);
      if (mixed && cross_lane) text += note.lane_sentence;
      return text;
    }
  return {};
}

}  // namespace ostrel::evidence
