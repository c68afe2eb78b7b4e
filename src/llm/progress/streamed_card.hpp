#pragma once
// When a streamed tool call's card is worth sending again. A card is sent
// when what it shows changes in a way a person can see: a shown field (the
// path, the action, the status) changed, or the content size of a file write
// still being generated has grown by at least `card_growth_bytes` since the
// last card, or `card_interval` has passed since it. The card sent when the
// arguments close shows the exact size, because its status changes.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "infra/clock.hpp"
#include "infra/text/json.hpp"
#include "llm/progress/streamed_arguments_scan.hpp"

namespace ostrel::llm {

inline constexpr std::uint64_t card_growth_bytes = 4096;
inline constexpr std::chrono::milliseconds card_interval{100};

// A field of a shown card as far as the quiet check compares it: whether the
// card has it, and its value when that is a string (a count for "sequence").
template <typename Value>
struct ShownField {
  bool present = false;
  std::optional<Value> value;

  bool operator==(const ShownField&) const = default;
};

// The fields of a card shown for a file write still being generated, read
// once when the card is sent.
struct ShownWrite {
  ShownField<std::string> action, path, path_ref, write_id;
  ShownField<std::uint64_t> sequence;
  std::uint64_t content_bytes = 0;

  bool operator==(const ShownWrite&) const = default;
};

// The last card sent for one call.
struct SentToolCard {
  std::optional<infra::Json> args;  // as shown; none when the card showed no arguments
  infra::SystemTime at{};
  std::optional<ShownWrite> write;  // when `args` show a file write still being generated

  bool operator==(const SentToolCard&) const = default;
};

// The card for `args` sent at `at`.
SentToolCard sent_tool_card(infra::Json args, infra::SystemTime at);

// Whether `args` (as they would be shown now) call for a new card.
bool streamed_card_due(const SentToolCard& last, const infra::Json& args, infra::SystemTime now);

// The same question answered from the scan of a file write still streaming,
// before its arguments are built: true when the card would show the fields
// the last one showed and a content size grown too little to show again.
// False whenever it is not sure; `streamed_card_due` then decides.
bool streamed_write_growth_quiet(const StreamedArgumentsScan& scan, const SentToolCard& last, infra::SystemTime now);

}  // namespace ostrel::llm
