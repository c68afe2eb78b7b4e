#pragma once
// Root passes over file modes (the capabilities CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH), so a test of what a read-only folder or a file of
// mode 000 refuses would prove nothing when the tests run as root. While a
// ModesBindRoot lives, the calling thread runs without those two
// capabilities and modes bind it as they bind a user; threads it starts
// meanwhile inherit that. With `programs_too` the programs it starts lose
// them as well (they leave the thread's bounding set for good: a plain-tree
// test runs in a process of its own). For anyone but root it does nothing.
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ostrel::test {

class ModesBindRoot {
 public:
  explicit ModesBindRoot(bool programs_too = false) {
    if (::geteuid() != 0) return;
    if (programs_too)
      for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) fail("PR_CAPBSET_DROP");
    if (::syscall(SYS_capget, &header_, saved_) != 0) fail("capget");
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
    if (::syscall(SYS_capset, &header_, lowered) != 0) fail("capset");
    lowered_ = true;
  }
  ~ModesBindRoot() {
    if (lowered_) (void)::syscall(SYS_capset, &header_, saved_);
  }
  ModesBindRoot(const ModesBindRoot&) = delete;
  ModesBindRoot& operator=(const ModesBindRoot&) = delete;

 private:
  [[noreturn]] static void fail(const char* call) {
    throw std::runtime_error(std::string(call) + " failed: " + std::strerror(errno));
  }

  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool lowered_ = false;
};

}  // namespace ostrel::test
