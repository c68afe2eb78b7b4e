#pragma once
// The tool-routing section of the system prompt's core, rendered from a fixed
// table of eight rule groups, each with a full and a compact list of rules.
// The full prompt takes the full lists, the minimal prompt the compact ones.
#include <string>
#include <string_view>

namespace ostrel::capability {

// The title line, then for each group with rules: an empty line, "<name>:"
// and one "- <rule>" line per rule; single line feeds, none at the end.
std::string build_rule_group_section(std::string_view title, bool compact);

}  // namespace ostrel::capability
