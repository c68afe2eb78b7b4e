#pragma once
// Task routing: the setup hints of a turn's latest user message (a skill
// package, an MCP servers configuration, a code-hosting repository URL, a
// local path), found without a model call, and the task strategy they give.
// Nothing here fails: no user message gives no routing context, malformed
// JSON falls back to a character test, an unreadable extension is no package.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/chat_request.hpp"

namespace ostrel::context_packs {

// The code-hosting service whose repository URLs a turn may point at.
inline constexpr std::string_view code_hosting_host = "github.com";

struct TurnTaskRoutingContext {
  std::vector<std::string> github_repo_urls;  // in text order, duplicates kept
  std::vector<std::string> local_path_hints;  // in text order, duplicates kept
  // The names of the hints that fired, in the order of the fields below and
  // then "github_repo_url" and "local_path_hint".
  std::vector<std::string> signals;
  bool skill_package_attachment = false;
  bool skill_package_path = false;
  bool mcp_servers_json = false;
  bool json_like_block = false;
  bool mentions_skill_token = false;
  bool mentions_mcp_token = false;
};

struct TurnTaskStrategy {
  std::vector<std::string> structural_signals;
  double confidence = 0.0;
};

// From the last message whose role is "user"; none without one.
std::optional<TurnTaskRoutingContext> build_turn_task_routing_context(
    const std::vector<app::ChatMessageInput>& messages);

// The routing context's signals with confidence 0; empty without a context.
TurnTaskStrategy resolve_turn_task_strategy(const std::vector<app::ChatMessageInput>& messages);

// Whether `needle` occurs in `text`, both lower-cased in ASCII only.
bool text_contains_ci(std::string_view text, std::string_view needle);

// A path whose extension, trimmed and lower-cased in ASCII, is "zip" or "skill".
bool attachment_looks_like_skill_package(std::string_view path);

}  // namespace ostrel::context_packs
