#pragma once
// The lines of an answer as the evidence rewrites read them: split at '\n',
// a '\r' right before the break dropped, and a final break opening no empty
// last line. Rewrites that join the lines again with '\n' therefore turn
// "\r\n" into "\n" and drop a trailing break.
#include <string_view>
#include <vector>

namespace ostrel::evidence {

std::vector<std::string_view> split_answer_lines(std::string_view text);

}  // namespace ostrel::evidence
