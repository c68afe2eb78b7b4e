#pragma once
// The product's name and version: the one definition that the log, telemetry,
// the shell's own commands, the menu and the window title all report.
#include <string_view>

namespace ostrel::infra {

inline constexpr std::string_view kProductName = "Ostrel Desktop";
inline constexpr std::string_view kProductVersion = "2606.29.1";

}  // namespace ostrel::infra
