/*
 * Decides whether a tool call's card has changed enough to be sent again. sent_tool_card records
 * what was shown, along with a typed summary when it is an unfinished file write.
 * streamed_write_growth_quiet compares that summary with the raw scan, and streamed_card_due
 * compares the built arguments with the recorded ones. Both use the same growth and interval
 * limits, so these must stay in step.
 */
#include "llm/progress/streamed_card.hpp"

#include <string_view>
#include <type_traits>

#include "infra/text/json_members.hpp"

namespace ostrel::llm {

using infra::Json;

namespace {

constexpr std::string_view chars_key = "content_chars";
constexpr std::string_view bytes_key = "content_bytes_estimate";

bool is_size_key(std::string_view key) { return key == chars_key || key == bytes_key; }

// The same fields with the same values, the content size aside.
bool same_but_size(const Json& a, const Json& b) {
  // Both values must be objects, which streamed_card_due checks first. Counting catches fields
  // that only `b` has: two fields matched against three in `b` means a change.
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

// A missing or differently typed size reads as 0.
std::uint64_t content_bytes(const Json& args) {
  auto value = args.find(bytes_key);
  return value != args.end() && value->is_number_unsigned() ? value->get<std::uint64_t>() : 0;
}

template <typename Value>
ShownField<Value> shown_field(const Json& shown, std::string_view key) {
  auto item = shown.find(key);
  if (item == shown.end()) return {};
  ShownField<Value> field{.present = true};
  if constexpr (std::is_same_v<Value, std::string>) {
    if (item->is_string()) field.value = item->get_ref<const std::string&>();
  } else {
    // A field of another type stays present without a value, so `shows` matches it with nothing.
    if (item->is_number_unsigned()) field.value = item->get<std::uint64_t>();
  }
  return field;
}

template <typename Value>
bool shows(const ShownField<Value>& field, const std::optional<Value>& value) {
  // A field the scan has not read yet must be absent from the card too.
  if (!value) return !field.present;
  return field.value == value;
}

std::optional<ShownWrite> shown_write(const Json& shown) {
  if (!shown.is_object() || infra::bool_member(shown, "content_generating") != true || !shown.contains(bytes_key))
    return std::nullopt;
  return ShownWrite{.action = shown_field<std::string>(shown, "action"),
                    .path = shown_field<std::string>(shown, "path"),
                    .path_ref = shown_field<std::string>(shown, "path_ref"),
                    .write_id = shown_field<std::string>(shown, "write_id"),
                    .sequence = shown_field<std::uint64_t>(shown, "sequence"),
                    .content_bytes = content_bytes(shown)};
}

}  // namespace

SentToolCard sent_tool_card(Json args, infra::SystemTime at) {
  // Read before `args` is moved into the result below.
  std::optional<ShownWrite> write = shown_write(args);
  return SentToolCard{.args = std::move(args), .at = at, .write = std::move(write)};
}

bool streamed_write_growth_quiet(const StreamedArgumentsScan& scan, const SentToolCard& last, infra::SystemTime now) {
  if (scan.unusual || scan.closed || !scan.content_started || !last.args || !last.write) return false;
  const ShownWrite& shown = *last.write;
  // A path_ref takes precedence over a path, and the card must show just the one expected. Scan
  // values are undecoded, so one whose escapes make it differ from the shown text fails here and
  // gives the cautious answer, false.
  bool same_path = scan.path_ref ? shows(shown.path_ref, scan.path_ref) && !shown.path.present
                                 : shows(shown.path, scan.path) && !shown.path_ref.present;
  if (!same_path || !shows(shown.action, scan.action) || !shows(shown.write_id, scan.write_id) ||
      !shows(shown.sequence, scan.sequence))
    return false;
  // The first test keeps the unsigned subtraction from wrapping. With 10000 bytes shown, 14095
  // after 50 ms is quiet, while 14096 is not.
  return scan.content.bytes >= shown.content_bytes && scan.content.bytes - shown.content_bytes < card_growth_bytes &&
         now - last.at < card_interval;
}

bool streamed_card_due(const SentToolCard& last, const Json& args, infra::SystemTime now) {
  if (!last.args) return true;
  const Json& shown = *last.args;
  bool generating = args.is_object() && shown.is_object() && infra::bool_member(args, "content_generating") == true;
  // Once content is no longer being generated, any difference counts, the exact size included,
  // with no wait.
  if (!generating) return args != shown;
  if (!same_but_size(args, shown)) return true;
  std::uint64_t bytes = content_bytes(args);
  std::uint64_t shown_bytes = content_bytes(shown);
  // An unchanged size is not sent again, however much time has passed.
  if (bytes == shown_bytes) return false;
  // A smaller size is due at once. With 10000 shown, 14096 is due at once too, but 10500 waits
  // until 100 ms have passed since the last card.
  if (bytes < shown_bytes || bytes - shown_bytes >= card_growth_bytes) return true;
  return now - last.at >= card_interval;
}

}  // namespace ostrel::llm
