#include "documents/document_identity.hpp"

#include <array>

#include "infra/text/ascii.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::documents::document_identity {

namespace {

bool is_patent_number_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '-' || c == '_';
}

// Compiled once per process; only read afterwards.
const std::array<infra::Regex, 4>& patent_patterns() {
  static const std::array<infra::Regex, 4> patterns{
      infra::Regex::fixed(R"(\b(US\d{7,10}[A-Z]\d?)\b)"),
      infra::Regex::fixed(R"(\b(EP\d{7}[A-Z]\d?)\b)"),
      infra::Regex::fixed(R"(\b(WO\d{4}\d{6}[A-Z]\d?)\b)"),
      infra::Regex::fixed(R"(\b(CN\d{9}[A-Z]?)\b)"),
  };
  return patterns;
}

}  // namespace

std::string normalize_paper_id(std::string_view paper_id) {
  return infra::ascii_lowercase(infra::trim_whitespace(paper_id));
}

std::string normalize_patent_number(std::string_view patent_number) {
  std::string out;
  for (char c : infra::trim_whitespace(patent_number)) {
    if (!is_patent_number_separator(c)) out.push_back(infra::ascii_upper(c));
  }
  return out;
}

std::string normalize_remote_url(std::string_view url) {
  std::string_view text = infra::trim_whitespace(url);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return infra::ascii_lowercase(text);
}

std::optional<std::string> build_source_identity(const std::optional<std::string>& patent_id,
                                                 const std::optional<std::string>& paper_id,
                                                 const std::optional<std::string>& patent_number,
                                                 const std::optional<std::string>& url) {
  if (patent_id) {
    if (std::string value = infra::ascii_lowercase(infra::trim_whitespace(*patent_id)); !value.empty())
      return "patent:" + value;
  }
  if (paper_id) {
    if (std::string value = normalize_paper_id(*paper_id); !value.empty()) return "paper:" + value;
  }
  if (patent_number) {
    if (std::string value = normalize_patent_number(*patent_number); !value.empty()) return "pn:" + value;
  }
  if (url) {
    if (std::string value = normalize_remote_url(*url); !value.empty()) return "url:" + value;
  }
  return std::nullopt;
}

std::optional<std::string> build_document_fetch_stem_from_patent_number(std::string_view patent_number) {
  std::string normalized = normalize_patent_number(patent_number);
  if (normalized.empty()) return std::nullopt;
  return infra::sanitize_path_segment(normalized);
}

std::optional<std::string> extract_patent_id(std::string_view text) {
  for (const auto& pattern : patent_patterns()) {
    if (auto match = pattern.find(text)) return infra::ascii_uppercase(match->group(1));
  }
  return std::nullopt;
}

}  // namespace ostrel::documents::document_identity
