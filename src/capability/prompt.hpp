#pragma once
// The system prompt of a chat turn, in full or minimal mode, rendered from a
// snapshot of what the model may use this turn. The text falls into three
// groups so that a provider adapter can split it into cache blocks
// (llm/system_prompt_cache_blocks.hpp): the stable core with the prompt mode
// and the global rules; the dynamic capabilities with the working contexts;
// the runtime state, the language directive and the date. Pure: nothing is
// kept between calls. Lengths count characters (Unicode scalar values);
// truncation for the prompt is `infra::truncate_chars`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::capability {

// Prompt texts name only the minimal mode; the full prompt carries no label.
enum class PromptMode { full, minimal };

struct PromptSkillEntry {
  std::string name;
  std::string alias;  // may be empty
  std::string description;
  std::string status;  // "enabled" or "disabled"
};

// One capability bound to a concrete tool.
struct PromptToolCapabilityEntry {
  std::string capability;  // "patent.search", "web.search", ...
  std::string tool_name;
  std::string provider;
  std::string source;
  std::string description;
  std::string follow_up;
  std::string content_format;
};

struct PromptMcpServerEntry {
  std::string name;
  std::string summary;  // a short transport description
  std::string status;
  std::string roles;  // role counts, may be empty
  std::string transport;
  std::uint64_t tool_count = 0;
  bool broker_like = false;
};

// A mounted folder with working rules.
struct PromptWorkingContextEntry {
  std::string label;
  std::string handle;  // "@folder:..."
  std::string rules_summary;
};

struct PromptRuntimeSummary {
  std::optional<std::string> managed_python_version_target;
  std::optional<std::string> runtime_issue;
  bool session_runtime_ready = false;
  bool bootstrap_ready = false;
  bool managed_python_installed = false;
  bool isolated_runtime_support = false;
};

struct PromptCapabilitiesSnapshot {
  std::vector<PromptSkillEntry> skills;                          // by name
  std::vector<PromptToolCapabilityEntry> capability_bindings;    // by capability, then tool name
  std::vector<PromptMcpServerEntry> mcp_servers;                 // by name
  std::vector<PromptWorkingContextEntry> working_contexts;       // by handle, then label
  std::vector<std::string> loaded_skill_names;                   // sorted; not rendered
  PromptRuntimeSummary runtime;
  std::optional<std::string> global_rules_summary;
  bool runtime_mutations_approval_first = false;
  bool capabilities_fresh = false;
  bool remote_model_processing = false;
  // Built-in tools left out of the turn's registry: the prompt names none of
  // them, and without `skills` it lists no skills either.
  std::vector<std::string> tools_not_offered;
};

// The pieces of one prompt; absent and blank pieces drop out when joined.
struct ChatPromptSections {
  std::string core;
  std::optional<std::string> prompt_mode_section;
  std::optional<std::string> global_rules_layer;
  std::string dynamic_capabilities;
  std::optional<std::string> working_contexts_layer;
  std::string runtime;
  std::optional<std::string> language_directive;
  std::string date_metadata;
};

// `language` is the turn's configured chat language (absent when none);
// `current_date` is "%Y-%m-%d" and `weekday` "%A", both local.
ChatPromptSections assemble_chat_prompt(const PromptCapabilitiesSnapshot& snapshot, PromptMode mode,
                                        std::optional<std::string_view> language, std::string_view current_date,
                                        std::string_view weekday);

// The three groups of the sections, each joined with blank lines, joined
// again with blank lines; blank pieces and groups are left out.
std::string build_chat_system_prompt_with_mode(const PromptCapabilitiesSnapshot& snapshot, PromptMode mode,
                                               std::optional<std::string_view> language,
                                               std::string_view current_date, std::string_view weekday);

// Up to 24 enabled (or "active") skills as "name (alias: a): description"
// items joined with "; ", at most 1600 characters; "none" without any.
std::string render_enabled_skill_shortlist(const std::vector<PromptSkillEntry>& skills);

// Trimmed, truncated to `max_chars` (plus "..."), line feeds turned into spaces.
std::string compact_prompt_text(std::string_view text, std::size_t max_chars);

}  // namespace ostrel::capability
