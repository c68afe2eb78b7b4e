#pragma once
// The environment of the desktop programs the shell starts for the user
// (opener, picker): the user's variables without the bridge token.
#include <map>
#include <string>

namespace ostrel::infra {

std::map<std::string, std::string> desktop_program_environment();

}  // namespace ostrel::infra
