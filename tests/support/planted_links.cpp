#include "support/planted_links.hpp"

#include "infra/process/landlock_confinement.hpp"
#include "infra/process/process.hpp"

namespace ostrel::test {

namespace fs = std::filesystem;

bool links_can_be_planted() { return infra::landlock_abi_version() > 0; }

std::string plant_link(const fs::path& folder, const fs::path& relative, const fs::path& target) {
  infra::ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.arguments = {"-c", "mkdir -p -- \"$(dirname -- \"$1\")\" && rm -rf -- \"$1\" && ln -s -- \"$2\" \"$1\"", "plant",
                    relative.string(), target.string()};
  spec.environment = {{"PATH", "/usr/bin:/bin"}};
  spec.working_dir = folder;
  spec.confinement = infra::ProcessConfinement{.writable = {folder}};
  auto ran = infra::run_process(spec);
  if (!ran) return ran.error();
  if (ran->status.exit_code != 0) return "the planting child failed: " + ran->stderr_text;
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(folder / relative, ec))) return "no link stands at " + relative.string();
  return {};
}

}  // namespace ostrel::test
