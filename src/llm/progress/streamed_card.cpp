#include "llm/progress/streamed_card.hpp"

#include <string_view>

#include "infra/text/json_members.hpp"

namespace ostrel::llm {

using infra::Json;

namespace {

constexpr std::string_view chars_key = "content_chars";
constexpr std::string_view bytes_key = "content_bytes_estimate";

bool is_size_key(std::string_view key) { return key == chars_key || key == bytes_key; }

// The same fields with the same values, the content size aside.
bool same_but_size(const Json& a, const Json& b) {
  std::size_t compared = 0;
  for (auto item = a.begin(); item != a.end(); ++item) {
    if (is_size_key(item.key())) continue;
    auto other = b.find(item.key());
    if (other == b.end() || *other != item.value()) return false;
    ++compared;
  }
  std::size_t others = b.size();
  for (std::string_view key : {chars_key, bytes_key})
    if (b.contains(key)) --others;
  return compared == others;
}

std::uint64_t content_bytes(const Json& args) {
  auto value = args.find(bytes_key);
  return value != args.end() && value->is_number_unsigned() ? value->get<std::uint64_t>() : 0;
}

bool shows_text(const Json& shown, std::string_view key, const std::optional<std::string>& value) {
  auto item = shown.find(key);
  if (!value) return item == shown.end();
  return item != shown.end() && item->is_string() && item->get_ref<const std::string&>() == *value;
}

bool shows_number(const Json& shown, std::string_view key, const std::optional<std::uint64_t>& value) {
  auto item = shown.find(key);
  if (!value) return item == shown.end();
  return item != shown.end() && item->is_number_unsigned() && item->get<std::uint64_t>() == *value;
}

}  // namespace

bool streamed_write_growth_quiet(const StreamedArgumentsScan& scan, const SentToolCard& last, infra::SystemTime now) {
  if (scan.unusual || scan.closed || !scan.content_started || !last.args || !last.args->is_object()) return false;
  const Json& shown = *last.args;
  if (infra::bool_member(shown, "content_generating") != true || !shown.contains(bytes_key)) return false;
  bool same_path = scan.path_ref ? shows_text(shown, "path_ref", scan.path_ref) && !shown.contains("path")
                                 : shows_text(shown, "path", scan.path) && !shown.contains("path_ref");
  if (!same_path || !shows_text(shown, "action", scan.action) || !shows_text(shown, "write_id", scan.write_id) ||
      !shows_number(shown, "sequence", scan.sequence))
    return false;
  std::uint64_t shown_bytes = content_bytes(shown);
  return scan.content.bytes >= shown_bytes && scan.content.bytes - shown_bytes < card_growth_bytes &&
         now - last.at < card_interval;
}

bool streamed_card_due(const SentToolCard& last, const Json& args, infra::SystemTime now) {
  if (!last.args) return true;
  const Json& shown = *last.args;
  bool generating = args.is_object() && shown.is_object() && infra::bool_member(args, "content_generating") == true;
  if (!generating) return args != shown;
  if (!same_but_size(args, shown)) return true;
  std::uint64_t bytes = content_bytes(args);
  std::uint64_t shown_bytes = content_bytes(shown);
  if (bytes == shown_bytes) return false;
  if (bytes < shown_bytes || bytes - shown_bytes >= card_growth_bytes) return true;
  return now - last.at >= card_interval;
}

}  // namespace ostrel::llm
