/*
 * Turns a model's tool call into a question for the user, and the user's answer into JSON or an
 * error. The input is read leniently: a missing or wrongly typed field falls back to a default
 * instead of failing the call, so the errors returned here come from asking or from a cancelled
 * answer.
 */
#include "chat/ask/ask_tool.hpp"

#include <numeric>

#include "chat/requests/user_questions.hpp"
#include "chat/tool_calls/builtin_tool_definition.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

std::optional<std::string> non_blank_text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto text = infra::trim_whitespace(value.get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// When no element is usable the result is nullopt rather than an empty list, so the question is
// asked as one without options. For example ["Yes", " ", 3] yields the single option "Yes", which
// serves as both id and label.
std::optional<std::vector<app::AskOption>> ask_options(const Json& input) {
  if (!input.is_object() || !input.contains("options") || !input["options"].is_array()) return std::nullopt;
  std::vector<app::AskOption> options;
  for (const auto& element : input["options"]) {
    if (auto text = non_blank_text(element)) {
      options.push_back({*text, *text});
    } else if (element.is_object() && element.contains("id") && element.contains("label")) {
      auto id = non_blank_text(element["id"]);
      auto label = non_blank_text(element["label"]);
      if (id && label) options.push_back({std::move(*id), std::move(*label)});
    }
  }
  if (options.empty()) return std::nullopt;
  return options;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += ", ";
    out += text;
  }
  return out;
}

}  // namespace

std::expected<Json, std::string> run_ask_tool(const ToolCallContext& call) {
  const Json& input = call.call.input;
  const std::string question = input.is_object() && input.contains("question") && input["question"].is_string()
                                   ? input["question"].get<std::string>()
                                   : std::string("Please clarify");
  auto answer = request_ask_response(call.app, call.manager, call.request_id, call.call.id, question,
                                     ask_options(input), std::string("general"));
  if (!answer) return std::unexpected(answer.error());
  // Cancellation arrives as one kind of answer, not as a failure of the request, so it is turned
  // into an error here. Apart from it and the multiple selection, an answer type needs a `value`
  // that can be put into Json; the last branch will not compile for a type without one.
  return std::visit(
      [](const auto& value) -> std::expected<Json, std::string> {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, app::AskSelectedMany>) {
          return Json{{"response", joined(value.value)}};
        } else if constexpr (std::is_same_v<T, app::AskCancelled>) {
          return std::unexpected(std::string("E_REQUEST_CANCELLED"));
        } else {
          return Json{{"response", value.value}};
        }
      },
      answer->answer);
}

void register_ask_tool(ToolHandlers& handlers) {
  handlers.add(builtin_tool_definition({.file = "ask.json"}), run_ask_tool, {.capability_label = "user_interaction"});
}

}  // namespace ostrel::chat
