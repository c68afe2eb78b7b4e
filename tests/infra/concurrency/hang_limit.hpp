#pragma once
// How long a concurrency test waits before it calls a wait hung.
#include <chrono>

inline constexpr std::chrono::seconds hang_limit{10};
