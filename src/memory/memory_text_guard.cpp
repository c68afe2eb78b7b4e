#include "memory/memory_text_guard.hpp"

#include "infra/text/regex.hpp"

namespace ostrel::memory {
namespace {

const infra::Regex& memory_block_tag_re() {
  static const infra::Regex regex =
      infra::Regex::fixed(R"((?i)<\s*/?\s*long[\s_-]*term[\s_-]*memory\b[^<>]*+>?)");
  return regex;
}

// "<" then an optional "/" and a name, up to the next ">" with no other "<" between.
const infra::Regex& tag_like_re() {
  static const infra::Regex regex = infra::Regex::fixed(R"(<(\s*/?\s*[\p{L}_][^<>]*+)>)");
  return regex;
}

}  // namespace

std::string neutralize_memory_tags(std::string_view text) {
  const std::string without_block_tags = memory_block_tag_re().replace_all(text, " ");
  return tag_like_re().replace_all(without_block_tags, "\u2039$1\u203a");
}

}  // namespace ostrel::memory
