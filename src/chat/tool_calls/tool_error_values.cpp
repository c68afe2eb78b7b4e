/*
 * Turns failed, malformed and rejected tool calls into JSON values, codes and sentences, and sorts
 * tools into semantic kinds. `structured_tool_error_value` makes an object with an "error" member
 * out of error text; `error_text_from_result` and `extract_tool_error_code` read such objects
 * back. A code may sit in a member of its own or at the front of the text, where `is_error_code`
 * decides whether the leading word counts as one. No state is kept between calls, and
 * `promote_mcp_payload_error` is the one function that changes its argument.
 */
#include "chat/tool_calls/tool_error_values.hpp"

#include <fmt/core.h>

#include "chat/tool_calls/builtin_tool_handlers.hpp"

#include "mcp/capability/capability_scoring.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "llm/tool_argument_recovery.hpp"
#include "mcp/mcp_input/mcp_alias_resolution.hpp"

namespace ostrel::chat {
namespace {

constexpr std::string_view short_retry_hint = "Retry with valid JSON arguments for this tool call.";
// Upper-case letters, digits and "_", with at least one "_".
bool is_error_code(std::string_view text) {
  // The underscore keeps ordinary capitals from passing as codes: "TOOL_DISABLED" is one, "ERROR"
  // is not.
  if (text.empty() || text.find('_') == std::string_view::npos) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
  return true;
}

std::optional<std::string> code_prefix(std::string_view trimmed) {
  // Without a ":" the whole text is tested, so a bare "E_REQUEST_CANCELLED" is a code as well.
  auto prefix = infra::trim_whitespace(trimmed.substr(0, trimmed.find(':')));
  if (!is_error_code(prefix)) return std::nullopt;
  return std::string(prefix);
}

// Everything before the first Unicode white space or ":".
std::string_view first_token(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == ':' || infra::is_unicode_whitespace(infra::utf8_code_point_at(text, pos))) break;
    // Steps by whole characters so that the cut never falls inside one; the minimum of 1 keeps the
    // loop moving if a length of 0 comes back.
    pos += std::max<std::size_t>(1, infra::utf8_char_length(text, pos));
  }
  return text.substr(0, pos);
}

// The error as an object: the whole text as JSON, or the JSON after a one-word
// label ("SOME_CODE: {...}"). A sentence before the JSON is not read into it:
// a peer's raw reply quoted in an error ("MCP tools/call response missing
// result: {...}") stays that text, and its members are no codes of ours.
std::optional<infra::Json> parse_error_object(std::string_view trimmed) {
  std::optional<infra::Json> parsed = infra::json_parse_within(trimmed).value;
  if (!parsed) {
    const auto colon = trimmed.find(':');
    const auto label = infra::trim_whitespace(trimmed.substr(0, colon));
    // The label is one word exactly when its first token is as long as the label itself. The test
    // for a missing colon must come before `colon + 1` is used below.
    if (colon != std::string_view::npos && first_token(label).size() == label.size()) {
      auto rest = infra::trim_whitespace(trimmed.substr(colon + 1));
      if (!rest.empty() && (rest.front() == '{' || rest.front() == '[')) parsed = infra::json_parse_within(rest).value;
    }
  }
  // Valid JSON that is not an object, such as a number or an array, is treated like plain text,
  // and the caller keeps the whole message.
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

std::optional<std::string> optional_text(const infra::Json& input, std::string_view key) {
  const auto* text = infra::text_member(input, key);
  return text ? std::optional(*text) : std::nullopt;
}

std::string role_text(std::string_view role) {
  // The match is exact, case included: "execute" stays, "Execute" becomes "unknown".
  for (std::string_view known : {"discovery", "inspect", "execute"})
    if (role == known) return std::string(known);
  return "unknown";
}

}  // namespace

std::string_view to_string(ToolSemanticKind kind) {
  switch (kind) {
    case ToolSemanticKind::document_search: return "document_search";
    case ToolSemanticKind::document_fetch: return "document_fetch";
    // Leaves the switch for the final return, so a value outside the enumerators also gets a
    // defined text.
    case ToolSemanticKind::web_search: break;
  }
  return "web_search";
}

// Works from the inside out and drops members and elements that are null. Containers emptied this
// way stay, and later array elements move up: {"a":null,"b":{"c":null},"d":[1,null,2]} becomes
// {"b":{},"d":[1,2]}. A null at the top level is returned as null, since there is no container to
// drop it from.
infra::Json strip_null_values(const infra::Json& value) {
  if (value.is_object()) {
    infra::Json out = infra::Json::object();
    for (const auto& [key, member] : value.items()) {
      infra::Json stripped = strip_null_values(member);
      if (!stripped.is_null()) out[key] = std::move(stripped);
    }
    return out;
  }
  if (value.is_array()) {
    infra::Json out = infra::Json::array();
    for (const auto& element : value) {
      infra::Json stripped = strip_null_values(element);
      if (!stripped.is_null()) out.push_back(std::move(stripped));
    }
    return out;
  }
  return value;
}

std::optional<std::string> malformed_tool_reason(const infra::Json& input) {
  if (!llm::is_malformed_tool_input(input)) return std::nullopt;
  if (const auto* reason = infra::text_member(input, "__reason")) return *reason;
  // Input marked as malformed but without a "__reason" text still yields a reason, so an empty
  // optional means that the input is not malformed.
  return "invalid_tool_arguments";
}

MalformedToolMetadata malformed_tool_metadata(const infra::Json& input) {
  MalformedToolMetadata meta;
  if (!input.is_object()) return meta;
  meta.category = optional_text(input, "__category");
  meta.provider = optional_text(input, "__provider");
  meta.tool_name = optional_text(input, "__tool_name");
  meta.action_hint = optional_text(input, "__action_hint");
  meta.path_hint = optional_text(input, "__path_hint");
  meta.retryable = infra::bool_member(input, "__retryable");
  meta.repaired = infra::bool_member(input, "__repaired");
  meta.strict_fallback_used = infra::bool_member(input, "__strict_fallback_used");
  // Signed and unsigned integers are read separately so that the full unsigned range fits. A
  // negative length leaves the field unset, where a plain cast would turn -1 into a huge count.
  if (auto len = input.find("raw_arguments_len"); len != input.end() && len->is_number_integer()) {
    if (len->is_number_unsigned()) {
      meta.raw_arguments_len = len->get<std::uint64_t>();
    } else if (len->get<std::int64_t>() >= 0) {
      meta.raw_arguments_len = static_cast<std::uint64_t>(len->get<std::int64_t>());
    }
  }
  return meta;
}

std::string malformed_tool_hint(std::string_view tool_name, const std::optional<std::string>& action,
                                const ToolHandlers* tools) {
  const ToolHooks* hooks = tool_hooks(tools, tool_name);
  // A hook may decline by returning nothing, and the general hint is then used as it is for a tool
  // without a hook.
  if (hooks && hooks->malformed_call_hint)
    if (auto own = hooks->malformed_call_hint(action)) return std::move(*own);
  return std::string(short_retry_hint);
}

// Example: `MCP_FAIL: {"reason":"quota"}` has the code "MCP_FAIL" and parses to the object after
// the colon. It gains "error_code": "MCP_FAIL" and, having no "error", takes "quota" from
// "reason". Members the object already fills are kept; the steps below add only what is absent or
// empty.
infra::Json structured_tool_error_value(std::string_view error_text) {
  const auto trimmed = infra::trim_whitespace(error_text);
  const auto code = code_prefix(trimmed);
  auto parsed = parse_error_object(trimmed);
  // Plain text is returned untrimmed and without an "error_code" member; `extract_tool_error_code`
  // can still find a code at its front.
  if (!parsed) return infra::Json{{"error", std::string(error_text)}};
  infra::Json& object = *parsed;
  if (!infra::nonempty_text_member(object, "error_code") && code) object["error_code"] = *code;
  // Must run before the search for an error text, which then sees the new hint:
  // {"suggestion":"s","message":"m"} gets "s" as its hint and, through it, as its error.
  if (!infra::nonempty_text_member(object, "hint"))
    if (auto suggestion = infra::nonempty_text_member(object, "suggestion")) object["hint"] = *suggestion;
  if (!infra::nonempty_text_member(object, "error")) {
    std::optional<std::string> error;
    for (const char* key : {"reason", "hint", "suggestion", "message"})
      if (!error) error = infra::nonempty_text_member(object, key);
    // The code from the label comes before the object's own "error_code", and the fixed sentence
    // is left for an object that offers none of these, such as {}.
    if (!error) error = code;
    if (!error) error = infra::nonempty_text_member(object, "error_code");
    object["error"] = error.value_or("Tool execution failed");
  }
  return object;
}

std::optional<std::string> error_text_from_result(const infra::Json& result) {
  if (!result.is_object()) return std::nullopt;
  auto error = result.find("error");
  if (error == result.end()) return std::nullopt;
  // An "error" that is not a string is serialised, so an object there counts as an error too. Text
  // of white space alone counts as no error.
  std::string text = error->is_string() ? error->get<std::string>() : infra::json_dump(*error);
  auto trimmed = infra::trim_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string extract_tool_error_code(const infra::Json& result) {
  if (!result.is_object()) return "unknown";
  // The presence of "error_code" picks the key, even when its value is empty; "code" is then not
  // read and the search goes on in the error text. A code found in a member is returned as it
  // stands, without the shape test applied to words from the text.
  const char* key = result.contains("error_code") ? "error_code" : "code";
  if (auto code = infra::nonempty_text_member(result, key)) return *code;
  if (const auto* error = infra::text_member(result, "error")) {
    // "TOOL_DISABLED: 'x'" gives "TOOL_DISABLED", while "Unknown tool: x" gives the token
    // "Unknown", which fails the test and ends as "unknown".
    auto token = infra::trim_whitespace(first_token(infra::trim_whitespace(*error)));
    if (is_error_code(token)) return std::string(token);
  }
  return "unknown";
}

// Copies the best message of an MCP result into its top-level "error", where the readers above
// look for it. It does not test whether the call failed: a "message" in the payload is promoted
// either way, so the caller has to know that first.
void promote_mcp_payload_error(infra::Json& result) {
  if (error_text_from_result(result)) return;
  const auto primary = mcp::view_mcp_primary_payload(result);
  // Without a primary payload the result itself is searched.
  const infra::Json& payload = primary.value_or(result);
  std::optional<std::string> message = infra::nonempty_text_member(payload, "error");
  if (!message) message = infra::nonempty_text_member(payload, "message");
  if (!message && result.is_object()) {
    if (auto content = result.find("content"); content != result.end() && content->is_array()) {
      for (const auto& block : *content) {
        // The first block with a non-empty text wins, so an image block ahead of the text block is
        // passed over.
        if ((message = infra::nonempty_text_member(block, "text"))) break;
      }
    }
  }
  if (message && result.is_object() && !result.contains("error")) result["error"] = *message;
}

std::optional<runtime::ResolvedMcpToolCall> resolve_request_scoped_mcp_tool_call(
    const runtime::SessionState& session, std::string_view request_id, const mcp::McpServerManager* servers,
    std::string_view tool_name) {
  // The resolver takes a reference, so an empty manager stands in for a null pointer.
  const mcp::McpServerManager no_servers{{}};
  return mcp::resolve_mcp_tool_call_for_request(servers != nullptr ? *servers : no_servers, session, request_id,
                                                  tool_name);
}

std::optional<ToolSemanticKind> infer_tool_semantic_kind(const std::vector<llm::ToolDefinition>& tools,
                                                         std::string_view tool_name,
                                                         const std::optional<runtime::ResolvedMcpToolCall>& resolved) {
  std::string description;
  std::optional<infra::Json> schema;
  // A name that is not in the list is no error: the candidate is then built with an empty
  // description and no schema, and is judged by its name and MCP details.
  for (const auto& tool : tools) {
    if (infra::equals_ignore_ascii_case(tool.name, tool_name)) {
      description = tool.description;
      schema = tool.input_schema;
      break;
    }
  }
  std::optional<std::string_view> server;
  std::optional<std::string_view> original_name;
  std::optional<mcp::McpToolRole> role;
  if (resolved) {
    server = resolved->server_name;
    original_name = resolved->original_name;
    role = mcp::mcp_tool_role_from_name(role_text(resolved->role));
  }
  const mcp::CapabilityCandidate candidate =
      mcp::build_capability_candidate(tool_name, description, schema, server, original_name, role);
  // The order decides ties: a tool that scores both as document search and as web search is a
  // document search.
  if (mcp::document_search_score(candidate)) return ToolSemanticKind::document_search;
  if (mcp::document_fetch_score(candidate)) return ToolSemanticKind::document_fetch;
  if (mcp::web_search_score(candidate)) return ToolSemanticKind::web_search;
  return std::nullopt;
}

McpProgressFields mcp_progress_fields(const std::optional<runtime::ResolvedMcpToolCall>& resolved) {
  if (!resolved) return {};
  return {resolved->server_name, resolved->original_name, role_text(resolved->role)};
}

// Each language has three wordings, picked by what the payload holds. The summary is used only
// together with an action, so a payload with a summary alone gets the general sentence. In
// English, the action "install" with the proposal summary "Add X" gives "Cancelled the install
// operation because you rejected the approval. No changes were applied: Add X".
std::string build_approval_rejected_final_response(std::string_view language, const infra::Json& rejected_payload) {
  const auto action = infra::nonempty_text_member(rejected_payload, "action");
  std::optional<std::string> summary;
  if (rejected_payload.is_object())
    if (auto proposal = rejected_payload.find("proposal"); proposal != rejected_payload.end())
      summary = infra::nonempty_text_member(*proposal, "summary");
  if (language == "cn") {
    if (!action) return "已按你的选择取消本次操作，未执行任何变更。";
    if (!summary) return fmt::format("已按你的选择取消本次 {} 操作，未执行任何变更。", *action);
    return fmt::format("已按你的选择取消本次 {} 操作，未执行变更：{}", *action, *summary);
  }
  if (language == "ja") {
    if (!action) return "承認が却下されたため、この操作をキャンセルしました。変更は実行していません。";
    if (!summary) return fmt::format("承認が却下されたため、{} 操作をキャンセルしました。変更は実行していません。", *action);
    return fmt::format("承認が却下されたため、{} 操作をキャンセルしました。変更は実行していません: {}", *action, *summary);
  }
  if (!action) return "Cancelled the operation because you rejected the approval. No changes were applied.";
  if (!summary)
    return fmt::format("Cancelled the {} operation because you rejected the approval. No changes were applied.",
                       *action);
  return fmt::format("Cancelled the {} operation because you rejected the approval. No changes were applied: {}",
                     *action, *summary);
}

}  // namespace ostrel::chat
