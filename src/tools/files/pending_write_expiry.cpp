#include "tools/files/pending_write_expiry.hpp"

namespace ostrel::tools {

// A pending write records no start time until the transactional writes land,
// so none can be stale yet.
void expire_stale_file_writes(runtime::SessionState&) {}

}  // namespace ostrel::tools
