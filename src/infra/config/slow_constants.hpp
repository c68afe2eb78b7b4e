#pragma once
// Time-outs, intervals and retry waits keep their real values in production.
// Tests shorten them all at once with the setting OSTREL_TEST_TIME_SCALE (a
// factor such as 0.01); this is the one helper that reads it.
#include <chrono>

namespace ostrel::infra {

std::chrono::milliseconds slow_constant(std::chrono::milliseconds value);

}  // namespace ostrel::infra
