#pragma once
#include <cstdint>
#include <string>

namespace ostrel::infra {

// A size in the units a limit is told in: "512 bytes", "64 KiB", "4 MiB", "1.5 GiB".
std::string byte_size_text(std::uint64_t bytes);

}  // namespace ostrel::infra
