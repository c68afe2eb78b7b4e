#pragma once
// Symbolic links and other entries planted the way a confined script plants
// them: by a child under the Landlock walls of a run that may change `folder`
// alone (as the agent's own scripts run), so each is one the walls let through.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::test {

// Whether this kernel offers the walls (a test that plants links skips without).
bool links_can_be_planted();

// Replaces whatever stands at `folder / relative` (a file or a whole folder)
// by a link to `target`; the link's text is `target` as given. Returns the
// child's complaint, empty when the link stands.
std::string plant_link(const std::filesystem::path& folder, const std::filesystem::path& relative,
                       const std::filesystem::path& target);

// What else confined code can leave where the core keeps a file.
enum class PlantedKind { fifo, socket, folder, device };

std::string_view planted_kind_name(PlantedKind kind);

// The kinds this machine can make: a device node needs root, so it is left
// out for other users.
std::vector<PlantedKind> plantable_kinds();

// Replaces whatever stands at `folder / relative` by a thing of that kind (a
// folder holds a file "inner"; a device is the node of /dev/zero). A FIFO and
// a folder are made by a confined child, and so is a socket where the walls
// let one be bound (they keep unix sockets from confined code on kernels
// without their scoping); elsewhere a socket, and a device always (a confined
// child holds no capability), are made by this process, as a command the
// user let run unconfined makes them. Returns the complaint, empty when the
// thing stands.
std::string plant_entry(const std::filesystem::path& folder, const std::filesystem::path& relative, PlantedKind kind);

// Replaces whatever stands at `folder / relative` by a sparse file, as a
// confined script's f.truncate(1 << 40) leaves it: its size says 1 TiB and it
// takes no room on the disk. A file system that takes no file that large gets
// the largest of 64 GiB and 8 GiB it takes, still far past any read the core
// makes. Answers the planted size, or why nothing stands.
std::expected<std::uint64_t, std::string> plant_sparse_file(const std::filesystem::path& folder,
                                                            const std::filesystem::path& relative);

// The peak resident memory of process `pid` so far (VmHWM of its status), in bytes.
std::optional<std::uint64_t> peak_resident_bytes(pid_t pid);

// The core's memory bound, whatever a tool or a server answers: a correctness
// bound with a wide margin, not a measure.
inline constexpr std::uint64_t core_memory_bound_bytes = 256ull << 20;

// Runs `call` on a thread of its own and waits for it at most `bound`, a
// generous "it did not hang". A call still waiting then ends the test program
// with a message naming `what`: a hung call may hold what the test owns.
void returns_within(const std::string& what, std::function<void()> call,
                    std::chrono::seconds bound = std::chrono::seconds(60));

}  // namespace ostrel::test
