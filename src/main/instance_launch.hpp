#pragma once
// The single instance of a launch and the deep links it brings or receives.
#include <memory>

#include "main/launch_options.hpp"
#include "shell/single_instance.hpp"

namespace ostrel::main {

struct Application;

// Claims the single instance of this user's data root. A launch handed to the
// running instance ends the process here with 0; one the running instance does
// not take ends it with 1. When no instance socket can be set up the
// application runs without one after a warning (answers nullptr).
std::unique_ptr<shell::InstanceListener> claim_instance_or_hand_over(const LaunchOptions& options);

// After the start-up hook: emits the links among the launch's own arguments,
// then hands later launches to `on_second_instance` (on the listener's thread).
void start_deep_links(Application& application, const LaunchOptions& options);

}  // namespace ostrel::main
