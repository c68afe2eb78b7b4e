#include "chat/preflight/pending_neighbours.hpp"

#include <algorithm>
#include <array>

#include "infra/text/regex.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat::pending {
namespace {

constexpr std::size_t short_follow_up_chars = 40;

}  // namespace

bool is_referential_follow_up_text(std::string_view text) {
  static const auto reference = infra::Regex::fixed(
      R"((?i)(图\s*\d+|附图|上图|这篇|该专利|前面(那|这)|上一条|刚才(那|这)|figure\s*\d+|fig\.?\s*\d+|this\s+(patent|paper|figure|image)|that\s+(patent|paper|figure|image)|previous\s+(patent|paper|figure|image)|patent\s+above|paper\s+above|image\s+above))");
  static const auto continuation = infra::Regex::fixed(
      R"((?i)(继续|接着|然后|再看|进一步|补充|展开|细说|顺着|继续分析|继续看|再比较|再分析|那篇|这篇|该篇|第二篇|第一篇|claim\s*\d+|权利要求\s*\d+))");
  auto trimmed = infra::trim_whitespace(text);
  if (trimmed.empty()) return false;
  if (reference.search(trimmed)) return true;
  return infra::utf8_char_count(trimmed) <= short_follow_up_chars && continuation.search(trimmed);
}

bool is_scope_refinement_follow_up_text(std::string_view text) {
  static const auto refinement = infra::Regex::fixed(
      R"((?i)(not\s+only|also\s+need|also\s+check|expand\s+to|include\s+(cn|us|ep|wo|jp|kr|pct)|check\s+(cn|us|ep|wo|jp|kr|pct)|不限于|不仅|也要|也需要|也查|还要|补充查|扩展到|扩大到))");
  static const auto jurisdiction = infra::Regex::fixed(R"((?i)\b(cn|us|ep|wo|jp|kr|pct|wipo|epo|uspto)\b)");
  auto trimmed = infra::trim_whitespace(text);
  return !trimmed.empty() && refinement.search(trimmed) && jurisdiction.search(trimmed);
}

}  // namespace ostrel::chat::pending
