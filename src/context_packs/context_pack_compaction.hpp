#pragma once
// Shrinking a context pack found in an over-budget request to a character
// budget: the pack is read back lane by lane (missing lanes get defaults),
// its tool lines are ranked again and it is rendered anew in the budgeted
// form, each lane weighted by its current size, so its lane tags survive.
// Text without a pack is cut like any other text. Pure; never fails.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::context_packs {

// A pack text (one holding "<history_tail>" or "<ucmf_context_pack>") comes
// back as the re-rendered pack alone, always in the "<history_tail>" wrapper,
// and longer than the budget when the budget is below the fixed format; any
// other text as its first `budget` characters followed by "..." when longer.
std::string compact_transcript_for_budget(std::string_view text, std::size_t budget);

// The trimmed text between the first "<lane>" and the first "</lane>" after
// it; none when either tag is missing.
std::optional<std::string> extract_context_pack_lane(std::string_view text, std::string_view lane);

}  // namespace ostrel::context_packs
