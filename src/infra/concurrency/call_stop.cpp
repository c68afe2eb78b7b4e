/*
 * Keeps one stop token per thread; each CurrentCallStop restores the token it replaced, so nested
 * values must end in reverse order, on the same thread.
 */
#include "infra/concurrency/call_stop.hpp"

#include <utility>

namespace ostrel::infra {
namespace {

thread_local std::stop_token call_stop;

}  // namespace

CurrentCallStop::CurrentCallStop(std::stop_token token) : previous_(std::exchange(call_stop, std::move(token))) {}

CurrentCallStop::~CurrentCallStop() { call_stop = std::move(previous_); }

std::stop_token current_call_stop() { return call_stop; }

}  // namespace ostrel::infra
