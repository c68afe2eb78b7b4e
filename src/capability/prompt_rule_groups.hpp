#pragma once
// The tool-routing section of the system prompt's core, rendered from a fixed
// table of eight rule groups, each with a full and a compact list of rules.
// The full prompt takes the full lists, the minimal prompt the compact ones.
// A group about a tool the turn does not offer is left out, and so is every
// rule that names such a tool.
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::capability {

// The title line, then for each group with rules: an empty line, "<name>:"
// and one "- <rule>" line per rule; single line feeds, none at the end.
std::string build_rule_group_section(std::string_view title, bool compact,
                                     const std::vector<std::string>& tools_not_offered);

}  // namespace ostrel::capability
