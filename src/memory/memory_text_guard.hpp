#pragma once
// Text recalled from long-term memory into a prompt may hold text shaped like
// the recalled block's own tags; none of it may close the block or open a
// section of its own.
#include <string>
#include <string_view>

namespace ostrel::memory {

// Every tag of the memory block, in any case and spacing ("</LONG_TERM_MEMORY >",
// "< long-term memory>", one cut before its ">"), becomes a space, and the
// angle brackets of any other tag-like text become "‹" and "›", so a recalled
// fragment can neither close its block nor open a section of its own.
std::string neutralize_memory_tags(std::string_view text);

}  // namespace ostrel::memory
