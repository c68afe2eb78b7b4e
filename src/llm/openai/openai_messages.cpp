/*
 * Conversation messages become the chat format here in two ways that must agree: as JSON values,
 * or as request text pasted together from one text per message. Both go through convert_message,
 * so a change there reaches both, and texts already kept in a KeptMessageForm still show the old
 * shape. Trimming works on the conversation before it is converted. The prompt-cache marks work in
 * place on converted messages, so they come after conversion, and they touch only content that is
 * still a plain string.
 */
#include "llm/openai/openai_messages.hpp"

#include "infra/log/log.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/utf8.hpp"
#include "llm/system_prompt_cache_blocks.hpp"

namespace ostrel::llm {

using infra::Json;

namespace {

Json cache_control() { return Json{{"type", "ephemeral"}}; }

// Tool results go to `out` as they are met, while texts wait until the loop ends, so the tool
// messages come first even when a text block stands before them. The chat format expects tool
// answers directly after the assistant message that made the calls. Two results and one text give
// tool, tool, user.
void convert_user(const AnthropicMessage& message, std::vector<Json>& out) {
  std::vector<std::string> texts;
  for (const ContentBlock& block : message.content) {
    if (const auto* text = std::get_if<TextBlock>(&block)) {
      texts.push_back(text->text);
    } else if (const auto* payload = std::get_if<ContextPayloadBlock>(&block)) {
      texts.push_back(serialize_tool_result_content(payload->payload));
    } else if (const auto* result = std::get_if<ToolResultBlock>(&block)) {
      out.push_back(Json{{"role", "tool"},
                         {"tool_call_id", result->tool_use_id},
                         {"content", serialize_tool_result_content(result->content)}});
    }
  }
  std::string joined = infra::join_texts(texts, "\n");
  // Blank text adds no user message, so a message of tool results alone yields just tool messages.
  // Text that is sent keeps its outer whitespace.
  if (!infra::is_all_whitespace(joined)) out.push_back(Json{{"role", "user"}, {"content", std::move(joined)}});
}

// Reasoning is gathered from every thinking block but leaves only beside tool calls. A message
// without calls is sent as plain text, or not at all when that text is blank, so one input message
// may yield nothing.
void convert_assistant(const AnthropicMessage& message, bool empty_reasoning_fallback, std::vector<Json>& out) {
  std::vector<std::string> texts;
  std::string reasoning;
  Json tool_calls = Json::array();
  for (const ContentBlock& block : message.content) {
    if (const auto* text = std::get_if<TextBlock>(&block)) {
      texts.push_back(text->text);
    } else if (const auto* thinking = std::get_if<ThinkingBlock>(&block)) {
      reasoning += thinking->thinking;
    } else if (const auto* use = std::get_if<ToolUseBlock>(&block)) {
      // The chat format carries arguments as a string of JSON text, so the input object is dumped
      // instead of nested.
      tool_calls.push_back(Json{{"id", use->id},
                                {"type", "function"},
                                {"function", Json{{"name", use->name}, {"arguments", infra::json_dump(use->input)}}}});
    }
  }
  std::string content = infra::join_texts(texts, "\n");
  if (tool_calls.empty()) {
    if (!infra::is_all_whitespace(content)) out.push_back(Json{{"role", "assistant"}, {"content", std::move(content)}});
    return;
  }
  Json converted{{"role", "assistant"}, {"tool_calls", std::move(tool_calls)}};
  // A call without text goes with an empty text, not null: some servers
  // (llama-cpp-python's) refuse a null content with a validation error.
  converted["content"] = infra::is_all_whitespace(content) ? std::string() : std::move(content);
  // Real reasoning wins over the fallback. The flag therefore changes the output only for a
  // tool-call message whose reasoning is blank, which is why a kept text has to remember the flag
  // it was made with.
  if (!infra::is_all_whitespace(reasoning))
    converted["reasoning_content"] = std::move(reasoning);
  else if (empty_reasoning_fallback)
    converted["reasoning_content"] = "";
  out.push_back(std::move(converted));
}

void convert_message(const AnthropicMessage& message, bool empty_reasoning_content_fallback, std::vector<Json>& out) {
  if (message.role == "user") {
    convert_user(message, out);
  } else if (message.role == "assistant") {
    convert_assistant(message, empty_reasoning_content_fallback, out);
  } else {
    infra::log_args("INFO", "[llm] Skip unsupported message role in OpenAI conversion: {}", message.role);
  }
}

// The message's converted messages as compact texts joined by commas.
std::string converted_message_text(const AnthropicMessage& message, bool empty_reasoning_content_fallback) {
  // The result has no enclosing brackets, so it can be pasted into a larger array. It is empty
  // when the message converts to nothing.
  std::vector<Json> converted;
  convert_message(message, empty_reasoning_content_fallback, converted);
  std::string text;
  for (const Json& one : converted) {
    if (!text.empty()) text += ',';
    text += infra::json_dump(one);
  }
  return text;
}

}  // namespace

std::vector<Json> convert_to_openai_messages_with_options(std::string_view system_prompt,
                                                          const std::vector<AnthropicMessage>& messages,
                                                          bool empty_reasoning_content_fallback) {
  std::vector<Json> out;
  out.push_back(Json{{"role", "system"}, {"content", system_prompt}});
  for (const AnthropicMessage& message : messages) convert_message(message, empty_reasoning_content_fallback, out);
  return out;
}

std::string openai_chat_body_text(const Json& body, std::string_view system_prompt,
                                  const std::vector<AnthropicMessage>& messages,
                                  std::span<KeptMessageForm* const> kept_forms, bool empty_reasoning_content_fallback) {
  // Forms are matched to messages by position. With a different count the pairing would be wrong,
  // so all forms are ignored: each message is converted afresh and nothing is kept.
  if (kept_forms.size() != messages.size()) kept_forms = {};
  std::string array = "[" + infra::json_dump(Json{{"role", "system"}, {"content", system_prompt}});
  for (std::size_t i = 0; i < messages.size(); ++i) {
    KeptMessageForm* form = kept_forms.empty() ? nullptr : kept_forms[i];
    std::string fresh;
    const std::string* text = &fresh;
    // Only the fallback flag is compared, not the message, so a form must belong to the message at
    // its position with the content unchanged. An empty kept text is a hit too.
    if (form && form->openai_text && form->openai_reasoning_fallback == empty_reasoning_content_fallback) {
      text = &*form->openai_text;
    } else {
      fresh = converted_message_text(messages[i], empty_reasoning_content_fallback);
      if (form) {
        // `fresh` is moved away here, so `text` has to point at the kept copy afterwards.
        form->openai_text = std::move(fresh);
        form->openai_reasoning_fallback = empty_reasoning_content_fallback;
        text = &*form->openai_text;
      }
    }
    // A message that converted to nothing must not add a comma, or the array would hold an empty
    // element and be invalid JSON.
    if (text->empty()) continue;
    array += ',';
    array += *text;
  }
  array += ']';
  // The members in the order the compact dump writes them, "messages" among them.
  std::string out = "{";
  bool placed = false;
  auto member = [&](const std::string& key, std::string_view value) {
    if (out.size() > 1) out += ',';
    out += infra::json_dump(Json(key));
    out += ':';
    out += value;
  };
  // This relies on `body` giving its keys in ascending order. The array goes before the first key
  // that is not less than "messages": with "max_tokens" and "model" it lands between the two. A
  // "messages" member already in `body` is replaced by the new array.
  for (auto it = body.begin(); it != body.end(); ++it) {
    if (!placed && it.key() >= "messages") {
      member("messages", array);
      placed = true;
      if (it.key() == "messages") continue;
    }
    if (it.key() != "messages") member(it.key(), infra::json_dump(it.value()));
  }
  // Reached when every key sorts before "messages", or when `body` has no members.
  if (!placed) member("messages", array);
  out += '}';
  return out;
}

std::pair<std::vector<AnthropicMessage>, std::size_t> trim_trailing_assistant_messages_for_openai_compat(
    const std::vector<AnthropicMessage>& messages) {
  std::vector<AnthropicMessage> kept = messages;
  std::size_t dropped = 0;
  // A conversation of assistant messages alone comes back empty, with the count equal to its
  // length. Any other role ends the run, even one that the conversion later skips.
  while (!kept.empty() && kept.back().role == "assistant") {
    kept.pop_back();
    ++dropped;
  }
  return {std::move(kept), dropped};
}

std::optional<std::string> non_empty_string(std::string_view text) {
  if (infra::is_all_whitespace(text)) return std::nullopt;
  return std::string(text);
}

std::vector<Json> anthropic_text_blocks_from_prompt_cache_sections(std::string_view system_prompt) {
  const ChatSystemPromptCacheBlocks split = split_chat_system_prompt_cache_blocks(system_prompt);
  auto text_block = [](std::string_view text, bool cached) {
    Json block{{"type", "text"}, {"text", text}};
    if (cached) block["cache_control"] = cache_control();
    return block;
  };
  // A blank prompt gives three empty blocks and so sends none: the provider refuses a blank text block.
  std::vector<Json> blocks;
  if (!split.stable.empty()) blocks.push_back(text_block(split.stable, true));
  if (!split.dynamic.empty()) blocks.push_back(text_block(split.dynamic, true));
  // Anthropic caches the prompt prefix up to a marked block. The unmarked text goes last, so a
  // change in it leaves the cached prefix before it intact.
  if (!split.runtime.empty()) blocks.push_back(text_block(split.runtime, false));
  return blocks;
}

void mark_openai_compatible_system_message_for_anthropic_prompt_cache(std::vector<Json>& messages) {
  for (Json& message : messages) {
    auto role = message.find("role");
    // Only the first system message is considered. Once its content is an array, a second call
    // finds no string and changes nothing.
    if (role == message.end() || *role != "system") continue;
    auto content = message.find("content");
    if (content == message.end() || !content->is_string()) return;
    Json blocks = Json::array();
    for (Json& block : anthropic_text_blocks_from_prompt_cache_sections(content->get<std::string>()))
      blocks.push_back(std::move(block));
    *content = std::move(blocks);
    return;
  }
}

void mark_recent_openai_compatible_ai_messages_for_anthropic_prompt_cache(std::vector<Json>& messages,
                                                                          std::size_t count) {
  std::size_t marked = 0;
  // The walk goes from the newest message back, and skipped messages do not use up `count`. With a
  // count of 2 and the assistant messages text, tool call, text, both text messages are marked.
  for (auto it = messages.rbegin(); it != messages.rend() && marked < count; ++it) {
    Json& message = *it;
    auto role = message.find("role");
    if (role == message.end() || *role != "assistant" || message.contains("tool_calls")) continue;
    auto content = message.find("content");
    if (content == message.end() || !content->is_string() || infra::is_all_whitespace(content->get_ref<const std::string&>()))
      continue;
    // The text is copied out first because the assignment below destroys the string it lives in.
    std::string text = content->get<std::string>();
    *content = Json::array({Json{{"type", "text"}, {"text", std::move(text)}, {"cache_control", cache_control()}}});
    ++marked;
  }
}

}  // namespace ostrel::llm
