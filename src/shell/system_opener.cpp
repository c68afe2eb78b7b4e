#include "shell/system_opener.hpp"

#include <system_error>

#include "infra/config/environment.hpp"
#include "infra/process/process.hpp"
#include "infra/process/child_environment.hpp"

namespace ostrel::shell {

using infra::child_process_environment;

std::expected<void, std::string> open_with_system_opener(const std::filesystem::path& path) {
  infra::ProcessSpec spec;
  auto program = infra::environment_value("OSTREL_OPENER_PROGRAM");
  spec.program = program && !program->empty() ? *program : "xdg-open";
  // Absolute, so a name starting with "-" can never read as an option.
  std::error_code ec;
  std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
  spec.arguments = {(ec ? path : absolute).native()};
  spec.environment = child_process_environment();
  return infra::spawn_detached(spec);
}

std::expected<void, std::string> reveal_with_system_opener(const std::filesystem::path& path) {
  std::filesystem::path item = path;
  if (item.filename().empty() && item.has_relative_path()) item = item.parent_path();  // "/a/b/" names b
  std::filesystem::path folder = item.parent_path();
  return open_with_system_opener(folder.empty() ? item : folder);
}

}  // namespace ostrel::shell
