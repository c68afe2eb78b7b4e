// What a stdio server writes to its standard output, taken by the inbox: the
// answers and requests wait, notifications and other lines go, and nothing
// the server writes makes the inbox hold more than the message limit.
#include <gtest/gtest.h>

#include <string>

#include "mcp/stdio/stdio_transport.hpp"
#include "mcp/transport/json_rpc.hpp"

namespace ostrel::mcp {
namespace {

// Lines of `line` written until `bytes` have been, in chunks of a pipe read.
void write_lines(StdioInbox& inbox, const std::string& line, std::size_t bytes) {
  std::string chunk;
  while (chunk.size() < 64 * 1024) chunk += line;
  for (std::size_t written = 0; written < bytes; written += chunk.size()) inbox.take(chunk);
}

TEST(StdioInbox, KeepsAnswersAndRequestsAndStaysWithinTheMessageLimit) {
  StdioInbox inbox;
  inbox.take("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}\nnot json\n{\"jsonrpc\":\"2.0\",\"id\":1,");
  inbox.take("\"result\":{}}\n{\"jsonrpc\":\"2.0\",\"id\":\"s\",\"method\":\"ping\"}\n");
  ASSERT_EQ(inbox.messages.size(), 2u);
  EXPECT_EQ(inbox.messages[0].value["id"], 1);
  EXPECT_EQ(inbox.messages[1].value["method"], "ping");

  struct Case {
    std::string name;
    std::string line;   // written again and again
    std::size_t bytes;  // this much of it
    std::string overflow;
  };
  const std::size_t past_the_limit = mcp_max_message_bytes + (2u << 20);
  const std::string limit = std::to_string(mcp_max_message_bytes);
  const std::string padding(4000, 'p');
  const std::vector<Case> cases = {
      {"notifications are never held",
       "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\",\"params\":\"" + padding + "\"}\n", 1u << 20,
       ""},
      {"answers nobody reads", "{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":\"" + padding + "\"}\n", past_the_limit,
       "the server sent more than " + limit + " bytes of messages nobody asked for"},
      {"a line that never ends", std::string(1000, 'x'), past_the_limit, "a message from the server exceeds " + limit + " bytes"},
      // 4 MiB of small numbers would take far more than the limit once read.
      {"one answer too large to read", [] {
         std::string numbers = "{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":[0";
         for (int i = 0; i < (2 << 20); ++i) numbers += ",0";
         return numbers + "]}\n";
       }(), 1, "a message from the server would take more than " + limit + " bytes once read"},
      // Answers of 40 KiB text that take about 400 KiB each once read.
      {"small answers nobody reads, counted as held", [] {
         std::string numbers = "{\"jsonrpc\":\"2.0\",\"id\":8,\"result\":[0";
         for (int i = 0; i < 20'000; ++i) numbers += ",0";
         return numbers + "]}\n";
       }(), 16u << 20, "the server sent more than " + limit + " bytes of messages nobody asked for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StdioInbox flooded;
    write_lines(flooded, c.line, c.bytes);
    EXPECT_EQ(flooded.overflow, c.overflow);
    EXPECT_LE(flooded.waiting_bytes + flooded.partial_line.size(), mcp_max_message_bytes);
    if (c.overflow.empty()) {
      EXPECT_EQ(flooded.messages.size() + flooded.waiting_bytes, 0u);
    }
  }
}

// An answer of many megabytes arrives whole, and the room its line needed is
// not kept once it has ended.
TEST(StdioInbox, LetsGoOfALongLinesRoomOnceItEnds) {
  StdioInbox inbox;
  const std::string text((3u << 20) + 5, 't');
  const std::string line = "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":\"" + text + "\"}\n{\"jsonrpc\":";
  for (std::size_t at = 0; at < line.size(); at += 64 * 1024) inbox.take(std::string_view(line).substr(at, 64 * 1024));
  ASSERT_EQ(inbox.messages.size(), 1u);
  EXPECT_EQ(inbox.messages[0].value["result"], text);
  EXPECT_EQ(inbox.partial_line, "{\"jsonrpc\":");
  EXPECT_LT(inbox.partial_line.capacity(), 1u << 20);
}

}  // namespace
}  // namespace ostrel::mcp
