#include "documents/document_scope.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/core.h>

#include "documents/attachment_types.hpp"
#include "documents/document_identity.hpp"
#include "documents/document_links.hpp"
#include "documents/document_text.hpp"
#include "infra/config/service_regions.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::documents::document_scope {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kShortFollowUpChars = 40;

const infra::Regex& patent_number_re() {
  static const infra::Regex re = infra::Regex::fixed(
      R"((?i)(?:^|[^A-Z0-9])((?:US\d{7,11}[A-Z]\d?)|(?:US\d{4}\d{6,}[A-Z]\d?)|(?:CN\d{8,12}[A-Z]\d?)|(?:EP\d{6,10}[A-Z]\d?)|(?:WO\d{4}\d{6,}[A-Z]\d?))(?:$|[^A-Z0-9]))",
      "patent number regex");
  return re;
}

const infra::Regex& paper_id_inline_re() {
  static const infra::Regex re =
      infra::Regex::fixed(R"((?i)\bpaperid\s*[:=]?\s*([0-9a-f]{8,}(?:-[0-9a-f]{4,}){1,})\b)", "paper id regex");
  return re;
}

const infra::Regex& url_re() {
  static const infra::Regex re = infra::Regex::fixed(R"(https?://[^\s<>"')\]]+)", "url regex");
  return re;
}

const infra::Regex& follow_up_reference_re() {
  static const infra::Regex re = infra::Regex::fixed(
      R"((?i)(图\s*\d+|附图|上图|这篇|该专利|前面(那|这)|上一条|刚才(那|这)|figure\s*\d+|fig\.?\s*\d+|this\s+(patent|paper|figure|image)|that\s+(patent|paper|figure|image)|previous\s+(patent|paper|figure|image)|patent\s+above|paper\s+above|image\s+above))",
      "follow up reference regex");
  return re;
}

const infra::Regex& follow_up_continuation_re() {
  static const infra::Regex re = infra::Regex::fixed(
      R"((?i)(继续|接着|然后|再看|进一步|补充|展开|细说|顺着|继续分析|继续看|再比较|再分析|那篇|这篇|该篇|第二篇|第一篇|claim\s*\d+|权利要求\s*\d+))",
      "follow up continuation regex");
  return re;
}

const infra::Regex& follow_up_scope_refinement_re() {
  static const infra::Regex re = infra::Regex::fixed(
      R"((?i)(not\s+only|also\s+need|also\s+check|expand\s+to|include\s+(cn|us|ep|wo|jp|kr|pct)|check\s+(cn|us|ep|wo|jp|kr|pct)|不限于|不仅|也要|也需要|也查|还要|补充查|扩展到|扩大到))",
      "follow up scope refinement regex");
  return re;
}

const infra::Regex& jurisdiction_hint_re() {
  static const infra::Regex re =
      infra::Regex::fixed(R"((?i)\b(cn|us|ep|wo|jp|kr|pct|wipo|epo|uspto)\b)", "jurisdiction hint regex");
  return re;
}

const infra::Regex& search_expand_hint_re() {
  static const infra::Regex re = infra::Regex::fixed(
      R"((?i)(扩展(检索|搜索)?|扩大(检索|搜索)?|更多相关|更多(文献|专利)|全景|landscape|broaden|more\s+results|related\s+(paper|patent)|prior\s+art\s+search))",
      "search expand regex");
  return re;
}

const infra::Regex& explicit_web_search_re() {
  static const infra::Regex re = infra::Regex::fixed(
      R"((?i)(web\s*search|internet\s*search|google|bing|网页搜索|互联网搜索|网上搜索|外网搜索|用\s*web|用\s*google))",
      "explicit web search regex");
  return re;
}

const infra::Regex& compare_hint_re() {
  static const infra::Regex re =
      infra::Regex::fixed(R"((?i)(对比|比较|差异|compare|comparison|versus|vs\.))", "compare regex");
  return re;
}

const infra::Regex& patent_paper_retrieval_hint_re() {
  static const infra::Regex re = infra::Regex::fixed(
      R"((?i)(专利|论文|文献|patent|paper|paperid|publication|申请人|发明人|assignee|inventor|prior\s*art|novelty(?:\s*check)?|claims?|权利要求|新颖性|创造性|无效))",
      "patent paper retrieval regex");
  return re;
}

const infra::Regex& public_web_hint_re() {
  static const infra::Regex re = infra::Regex::fixed(
      R"((?i)(company|product|market|datasheet|data\s*sheet|manual|spec(?:ification)?|whitepaper|official\s+(website|site)|public\s+(web|page)|competitor|press\s*release|官网|官方网站|公开资料|网页|网站|产品|市场|数据手册|说明书|规格|参数|白皮书|竞品|新闻稿|发布会))",
      "public web hint regex");
  return re;
}

const infra::Regex& patent_stats_hint_re() {
  static const infra::Regex re = infra::Regex::fixed(
      R"((?i)(专利|patent|ipc|cpc|布局|统计|趋势|portfolio|landscape|prior\s*art|assignee|授权|公开|申请))",
      "patent stats regex");
  return re;
}

std::unordered_set<std::string> lowered(const std::vector<std::string>& list) {
  std::unordered_set<std::string> out;
  for (const auto& entry : list) out.insert(infra::ascii_lowercase(entry));
  return out;
}

bool has_keys(const SingleTurnScopeResolution& scope) {
  return !scope.keys.patent_numbers.empty() || !scope.keys.paper_ids.empty() || !scope.keys.urls.empty();
}

// The extension of the path as written: after the last "." of the file name,
// none for a name whose only "." leads; lower-cased when it is valid UTF-8.
std::optional<std::string> written_extension(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view extension = name.substr(dot + 1);
  if (!infra::is_valid_utf8(extension)) return std::nullopt;
  return infra::ascii_lowercase(extension);
}

bool is_skipped_type(const std::optional<std::string>& type) {
  if (!type) return false;
  for (std::string_view skipped : {"skill", "jpeg", "webp", "png", "jpg", "gif", "bmp", "zip"})
    if (*type == skipped) return true;
  return false;
}

// The reason an attachment gives no text, or none when its keys were added.
std::optional<std::string> read_attachment_keys(const app::ChatAttachmentInput& attachment, DocumentKeySet& keys) {
  const fs::path path = runtime::expand_tilde_path(attachment.path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return fmt::format("attachment_not_found: {}", path.string());
  if (::stat(path.c_str(), &info) != 0) return std::string(std::strerror(errno));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kAttachmentSizeLimit)
    return fmt::format("attachment_too_large: {} bytes (limit={}) path={}", size, kAttachmentSizeLimit, path.string());
  const auto type = document_text::infer_attachment_original_type(path, attachment.mime_type);
  auto text = document_text::read_supported_attachment_text(path, type, attachment.mime_type);
  if (!text) return document_text::summarize_document_error(text.error());
  extract_from_text(infra::utf8_prefix(infra::trim_whitespace(*text), kAttachmentTextLimit), keys);
  return std::nullopt;
}

}  // namespace

void dedup_push(std::vector<std::string>& list, std::unordered_set<std::string>& seen, std::string_view value) {
  std::string_view trimmed = infra::trim_whitespace(value);
  if (trimmed.empty()) return;
  if (!seen.insert(infra::ascii_lowercase(trimmed)).second) return;
  list.emplace_back(trimmed);
}

void extract_from_text(std::string_view text, DocumentKeySet& keys) {
  auto seen_patents = lowered(keys.patent_numbers);
  auto seen_papers = lowered(keys.paper_ids);
  auto seen_urls = lowered(keys.urls);
  for (const auto& match : patent_number_re().find_all(text)) {
    std::string number = document_identity::normalize_patent_number(match.group(1));
    if (!number.empty()) dedup_push(keys.patent_numbers, seen_patents, number);
  }
  for (const auto& match : paper_id_inline_re().find_all(text)) {
    std::string_view id = infra::trim_whitespace(match.group(1));
    if (!id.empty()) dedup_push(keys.paper_ids, seen_papers, infra::ascii_lowercase(id));
  }
  for (const auto& match : url_re().find_all(text)) {
    std::string_view url = infra::trim_whitespace(match.group(0));
    if (url.empty()) continue;
    dedup_push(keys.urls, seen_urls, url);
    if (auto id = document_links::extract_id_from_ostrel_url(url, "paperId")) {
      std::string_view trimmed = infra::trim_whitespace(*id);
      if (!trimmed.empty()) dedup_push(keys.paper_ids, seen_papers, infra::ascii_lowercase(trimmed));
    }
  }
}

bool url_indicates_patent_or_paper(std::string_view url) {
  if (document_links::extract_id_from_ostrel_url(url, "patentId")) return true;
  if (document_links::extract_id_from_ostrel_url(url, "paperId")) return true;
  const std::string host = infra::patent_search_host(infra::get_current_env());
  if (host.empty()) return false;
  return infra::ascii_lowercase(url).find(infra::ascii_lowercase(host) + "/patent/") != std::string::npos;
}

bool is_referential_follow_up_text(std::string_view text) {
  std::string_view trimmed = infra::trim_whitespace(text);
  if (trimmed.empty()) return false;
  if (follow_up_reference_re().search(trimmed)) return true;
  return infra::utf8_char_count(trimmed) <= kShortFollowUpChars && follow_up_continuation_re().search(trimmed);
}

bool is_scope_refinement_follow_up_text(std::string_view text) {
  std::string_view trimmed = infra::trim_whitespace(text);
  return !trimmed.empty() && follow_up_scope_refinement_re().search(trimmed) && jurisdiction_hint_re().search(trimmed);
}

SingleTurnScopeResolution resolve_single_turn_scope(std::string_view text,
                                                    const std::vector<app::ChatAttachmentInput>& attachments) {
  SingleTurnScopeResolution scope;
  extract_from_text(text, scope.keys);
  for (const auto& attachment : attachments) {
    if (is_skipped_type(written_extension(attachment.path))) continue;
    if (auto reason = read_attachment_keys(attachment, scope.keys))
      scope.keys.key_resolver_warnings.push_back(fmt::format("attachment_parse_warning {}: {}", attachment.path, *reason));
  }
  bool patent_or_paper_url = false;
  bool other_url = false;
  for (const auto& url : scope.keys.urls) (url_indicates_patent_or_paper(url) ? patent_or_paper_url : other_url) = true;
  const bool document_keys = !scope.keys.patent_numbers.empty() || !scope.keys.paper_ids.empty() || patent_or_paper_url;
  scope.task_kind = compare_hint_re().search(text) ? "compare" : "single";
  scope.explicit_expand = search_expand_hint_re().search(text);
  scope.patent_stats_intent = patent_stats_hint_re().search(text) || document_keys;
  scope.patent_paper_intent = patent_paper_retrieval_hint_re().search(text) || document_keys;
  scope.public_web_intent = public_web_hint_re().search(text) || other_url;
  scope.explicit_web_search = explicit_web_search_re().search(text);
  scope.follow_up_reference_intent = is_referential_follow_up_text(text);
  return scope;
}

SingleTurnScopeResolution resolve_document_scope(const std::vector<app::ChatMessageInput>& messages) {
  std::size_t latest = messages.size();
  for (std::size_t i = messages.size(); i-- > 0;)
    if (messages[i].role == "user") {
      latest = i;
      break;
    }
  static const std::vector<app::ChatAttachmentInput> kNoAttachments;
  const std::string_view text = latest < messages.size() ? std::string_view(messages[latest].content) : std::string_view();
  const auto& attachments = latest < messages.size() ? messages[latest].attachments : kNoAttachments;

  SingleTurnScopeResolution current = resolve_single_turn_scope(text, attachments);
  if (latest == messages.size() || has_keys(current)) return current;
  for (const auto& attachment : attachments) {
    if (infra::trim_whitespace(attachment.path).empty()) continue;
    if (!is_skipped_type(document_text::infer_attachment_original_type(attachment.path, attachment.mime_type)))
      return current;
  }
  if (current.explicit_expand || current.public_web_intent || current.explicit_web_search) return current;
  if (!is_referential_follow_up_text(text) && !is_scope_refinement_follow_up_text(text)) return current;

  for (std::size_t i = latest; i-- > 0;) {
    if (messages[i].role != "user") continue;
    SingleTurnScopeResolution previous = resolve_single_turn_scope(messages[i].content, messages[i].attachments);
    if (!has_keys(previous) && !previous.explicit_expand && !previous.patent_paper_intent &&
        !previous.public_web_intent && !previous.explicit_web_search)
      continue;
    auto seen_patents = lowered(current.keys.patent_numbers);
    auto seen_papers = lowered(current.keys.paper_ids);
    auto seen_urls = lowered(current.keys.urls);
    for (const auto& number : previous.keys.patent_numbers) dedup_push(current.keys.patent_numbers, seen_patents, number);
    for (const auto& id : previous.keys.paper_ids) dedup_push(current.keys.paper_ids, seen_papers, id);
    for (const auto& url : previous.keys.urls) dedup_push(current.keys.urls, seen_urls, url);
    current.patent_stats_intent = current.patent_stats_intent || previous.patent_stats_intent;
    current.patent_paper_intent = current.patent_paper_intent || previous.patent_paper_intent;
    current.public_web_intent = current.public_web_intent || previous.public_web_intent;
    current.explicit_web_search = current.explicit_web_search || previous.explicit_web_search;
    break;
  }
  return current;
}

}  // namespace ostrel::documents::document_scope
