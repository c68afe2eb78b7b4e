#pragma once
// The `tool_result_read` tool in the dispatcher's table: reads back exact
// slices of a tool result stored in the calling session's folder.
namespace ostrel::chat {

// Puts `tool_result_read` into the dispatcher's table (over the pending executor).
void register_tool_result_read_tool();

}  // namespace ostrel::chat
