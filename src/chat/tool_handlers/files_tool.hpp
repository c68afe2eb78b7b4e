#pragma once
// The `files` tool in the dispatcher's table: every call runs the files tool
// entry on the request's session state, which keeps the changes (pending
// chunked writes among them) for the request's next call.
namespace ostrel::chat {

void register_files_tool();

}  // namespace ostrel::chat
