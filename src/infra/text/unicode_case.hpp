#pragma once
// Full Unicode lower-casing (the root locale's case mapping, where one
// character may become several, such as U+0130 becoming "i" and a combining
// dot), for texts compared without regard to case. ASCII-only texts take a
// fast path. Invalid UTF-8 is passed through as the case mapper leaves it.
#include <string>
#include <string_view>

namespace ostrel::infra {

std::string unicode_lowercase(std::string_view text);

}  // namespace ostrel::infra
