#pragma once
// The Landlock ABIs a walled test runs at: the kernel's own, then the older
// ones of the kernels users run (7 for 6.18, 2 for Debian 12's 6.1), those
// below the kernel's only. A test makes the program see one through the test
// setting named here (`TempHome::set_env`), so the same walls are tested on
// every machine at each ABI it can offer.
#include <vector>

namespace ostrel::test {

inline constexpr const char* landlock_abi_setting = "OSTREL_TEST_LANDLOCK_ABI";

// Empty where the kernel has no Landlock.
std::vector<int> landlock_abis_to_test();

}  // namespace ostrel::test
