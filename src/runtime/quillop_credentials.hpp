#pragma once
// The Quillop credentials the interface hands to the core: the API key the
// user entered and the access key of the sign-in. Each lives in a process-wide
// slot of its own, in memory only: nothing here writes them to a file or to
// the log, and no command returns them. Both slots start empty at every start.
#include <optional>
#include <string>

namespace ostrel::runtime {

// Copies of the slots.
std::optional<std::string> current_quillop_api_key();
std::optional<std::string> current_quillop_access_key();

// The credential sent to Quillop services on the user's behalf: the API key,
// else the access key, else the current region's `fallback_api_key`, each
// trimmed and taken only when not blank; none when all three are.
std::optional<std::string> current_quillop_connect_credential();

// Replace a slot's value. A value is trimmed first; a blank one (or none)
// empties the slot. The credential sync of the interface stores through these.
// Each answers the slot's previous value, swapped under the slot's lock.
std::optional<std::string> store_quillop_api_key(std::optional<std::string> key);
std::optional<std::string> store_quillop_access_key(std::optional<std::string> key);

}  // namespace ostrel::runtime
