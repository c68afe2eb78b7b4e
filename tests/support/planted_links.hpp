#pragma once
// Symbolic links planted the way a confined script plants them: by a child
// under the Landlock walls of a run that may change `folder` alone (as the
// agent's own scripts run), so each link is one the walls let through.
#include <filesystem>
#include <string>

namespace ostrel::test {

// Whether this kernel offers the walls (a test that plants links skips without).
bool links_can_be_planted();

// Replaces whatever stands at `folder / relative` (a file or a whole folder)
// by a link to `target`; the link's text is `target` as given. Returns the
// child's complaint, empty when the link stands.
std::string plant_link(const std::filesystem::path& folder, const std::filesystem::path& relative,
                       const std::filesystem::path& target);

}  // namespace ostrel::test
