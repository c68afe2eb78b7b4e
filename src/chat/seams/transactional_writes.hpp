#pragma once
// The files tool's unfinished transactional writes, as the chat worker tidies
// them when a request starts and after its turn: forwards to the files tool.
#include "tools/files/transactional_write_temps.hpp"

namespace ostrel::chat {

using tools::cleanup_pending_file_writes;
using tools::cleanup_session_transactional_write_temps;

}  // namespace ostrel::chat
