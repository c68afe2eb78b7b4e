#pragma once
// One analyze call at a time per session: a process-wide registry of
// one-permit semaphores keyed by session id. The registry holds weak
// references only, so an entry lives while some call holds or awaits it.
#include <memory>
#include <string_view>

#include "infra/concurrency/semaphore.hpp"

namespace ostrel::tools::images {

// The key trimmed, "__default__" when blank. Dead entries are dropped on
// every lookup; the registry's mutex is held only for the lookup.
std::shared_ptr<infra::Semaphore> get_or_create_analyze_image_single_flight(std::string_view key);

}  // namespace ostrel::tools::images
