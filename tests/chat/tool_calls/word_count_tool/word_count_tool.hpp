#pragma once
// A tool that the program does not have, in a folder of its own the way a
// built-in tool's folder is laid out: its definition (`word_count.json`) and
// its registration, which adds definition and handler together. A built-in
// tool's folder reads its JSON from the compiled-in texts
// (`builtin_tool_definition`); this one reads the file beside it.
#include <expected>
#include <sstream>
#include <string>

#include "chat/tool_calls/tool_dispatcher.hpp"
#include "chat/tool_calls/tool_registry.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"
#include "tools/tool_definition_json.hpp"

namespace ostrel::chat::test_support {

inline std::string word_count_definition_text() {
  return test::read_text(test::source_dir() / "tests" / "chat" / "tool_calls" / "word_count_tool" / "word_count.json");
}

// Answers {"words": n} for the input's "text".
inline void register_word_count_tool(ToolHandlers& handlers) {
  handlers.add(*tools::tool_definition_from_json_text(word_count_definition_text()),
               [](const ToolCallContext& call) -> std::expected<infra::Json, std::string> {
                 const auto text = call.call.input.find("text");
                 if (text == call.call.input.end() || !text->is_string())
                   return std::unexpected(std::string("text is required"));
                 std::istringstream words(text->get<std::string>());
                 std::size_t count = 0;
                 for (std::string word; words >> word;) ++count;
                 return infra::Json{{"words", count}};
               });
}

}  // namespace ostrel::chat::test_support
