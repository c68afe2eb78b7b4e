#pragma once
// Checks before a Python environment is handed out: package name rules, a
// `uv pip check` against its interpreter, and a scan of its site-packages
// folders for the metadata of the expected packages.
#include <expected>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::runtime {

// Lower-case ASCII letters and digits, each run of "-", "." and "_" as one
// "-" (other characters dropped), "-" trimmed at both ends; may be empty.
std::string normalize_python_package_name(std::string_view name);

// Requested entries with their name normalized and blanks squeezed out of
// the rest; comments and options dropped; sorted, ASCII-case duplicates
// dropped.
std::vector<std::string> normalize_shared_env_requested_dependencies(const std::vector<std::string>& requested);

// "uv pip check --python <interpreter>" with the uv command environment;
// "<error_code>: <standard error cut to 2000 characters>" when it reports a
// problem. Standard input is closed; no time limit.
std::expected<void, std::string> run_uv_pip_check_with_paths(const std::filesystem::path& uv_path,
                                                             const std::filesystem::path& cache_root,
                                                             const std::filesystem::path& working_dir,
                                                             const std::filesystem::path& python_path,
                                                             std::string_view error_code);

// While a value lives, each package check this thread runs
// (`run_uv_pip_check_with_paths`) calls `prepare` with the interpreter it
// checks once uv has started, on this thread, so that work which does not
// depend on the answer goes on while uv runs; `answered` then hears whether
// the check passed, as soon as its answer is read. A check that cannot start
// calls neither. Neither may throw.
class BesidePackageCheck {
 public:
  BesidePackageCheck(std::function<void(const std::filesystem::path& python)> prepare,
                     std::function<void(bool passed)> answered);
  ~BesidePackageCheck();
  BesidePackageCheck(const BesidePackageCheck&) = delete;
  BesidePackageCheck& operator=(const BesidePackageCheck&) = delete;

 private:
  friend std::expected<void, std::string> run_uv_pip_check_with_paths(const std::filesystem::path&,
                                                                      const std::filesystem::path&,
                                                                      const std::filesystem::path&,
                                                                      const std::filesystem::path&, std::string_view);
  std::function<void(const std::filesystem::path&)> prepare_;
  std::function<void(bool)> answered_;
  BesidePackageCheck* previous_;
};

// The normalized names of the distributions (".dist-info" or ".egg-info"
// metadata) in the site folders of the interpreter an environment was made
// from, when its pyvenv.cfg lets it see them (include-system-site-packages =
// true): "/usr/lib/python3/dist-packages" and the like, read from the folders
// without starting the interpreter. Empty otherwise.
std::set<std::string> system_site_distribution_names(const std::filesystem::path& env_dir);

// Every expected name (compared as given) has ".dist-info" or ".egg-info"
// metadata in one of the environment's site-packages folders, or in the site
// folders it sees of its interpreter (above).
std::expected<void, std::string> validate_env_contains_expected_packages(const std::filesystem::path& env_dir,
                                                                         const std::vector<std::string>& expected);

}  // namespace ostrel::runtime
