#pragma once
// Adds to an exec approval proposal what can be known of the script the
// command runs without running it: which file it is (the resolved program,
// else the first operand of the arguments, unless the command's class says it
// changes, reads or sends its operands as files: `rm -f chart.py` deletes a
// script, it runs none), the inspector's scan of it or why there is none, and
// whether it lies in a folder the session may write to.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// Adds "operation_class" "script_exec", "script_location_trusted" and either
// "script_inspection" or "script_inspection_unavailable" for the first
// candidate the inspector knows as a script; returns the proposal unchanged
// when none is, or when it is not an object.
infra::Json attach_script_inspection_to_exec_review_proposal(
    infra::Json proposal, std::string_view command, const std::vector<std::string>& args,
    const std::filesystem::path& cwd, const std::optional<std::filesystem::path>& resolved_program,
    const std::vector<std::string>& writable_roots);

}  // namespace ostrel::tools
