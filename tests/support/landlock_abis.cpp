/*
 * Asks for the kernel's Landlock version with the test override lifted, puts the override back,
 * and lists that version followed by the older ones below it.
 */
#include "support/landlock_abis.hpp"

#include "infra/config/environment.hpp"
#include "infra/process/landlock_confinement.hpp"

namespace ostrel::test {

std::vector<int> landlock_abis_to_test() {
  // The kernel's own, whatever a test set before.
  const auto set = infra::environment_value(landlock_abi_setting);
  infra::unset_environment_value(landlock_abi_setting);
  const int kernel = infra::landlock_abi_version();
  if (set) infra::set_environment_value(landlock_abi_setting, *set);
  if (kernel == 0) return {};
  std::vector<int> abis{kernel};
  // Kernel version 5 gives {5, 2} and version 2 gives {2}; the strict comparison avoids listing a
  // version twice.
  for (int older : {7, 2}) {
    if (older < kernel) abis.push_back(older);
  }
  return abis;
}

}  // namespace ostrel::test
