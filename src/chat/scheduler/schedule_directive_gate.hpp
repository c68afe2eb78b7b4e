#pragma once
// The cheap local test that keeps the scheduler router's model call off
// ordinary turns: a text asks to schedule something when it holds a
// scheduling word and a time word (English, Chinese or Japanese), and is not
// a question about a run that already happened. Plain substring tests; ASCII
// letters compared without case, other scripts unchanged.
#include <string_view>

namespace ostrel::chat {

bool latest_turn_has_explicit_schedule_directive(std::string_view text);

}  // namespace ostrel::chat
