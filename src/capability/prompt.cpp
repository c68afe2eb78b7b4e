/*
 * Assembles the chat system prompt from a capabilities snapshot, a prompt mode, a language and a
 * date given by the caller. assemble_chat_prompt fills the separate sections, and
 * build_chat_system_prompt_with_mode joins them in a fixed order. Minimal mode selects other forms
 * of the core, capability and runtime sections. Descriptions, summaries and issue texts from the
 * snapshot pass through compact_prompt_text, so that each stays on its own line with a bounded
 * length.
 */
#include "capability/prompt.hpp"

#include <algorithm>
#include <initializer_list>

#include "capability/prompt_context_layers.hpp"
#include "capability/prompt_rule_groups.hpp"
#include "capability/prompt_sections.hpp"
#include "capability/prompt_tool_mentions.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::capability {
namespace {

// Counts listed skills, not examined ones: entries skipped for their status do not use up the 24
// places.
constexpr std::size_t shortlist_skill_limit = 24;

bool is_blank(std::string_view text) { return infra::trim_whitespace(text).empty(); }

std::string_view yes_no(bool value) { return value ? "yes" : "no"; }

// The non-blank pieces, untrimmed, joined with a blank line.
std::string join_pieces(std::initializer_list<const std::optional<std::string>*> pieces) {
  // Dropping empty and blank pieces before joining prevents doubled separators. If nothing is
  // left, the result is an empty string, which a further join_pieces call drops in turn.
  std::vector<std::string> kept;
  for (const std::optional<std::string>* piece : pieces)
    if (*piece && !is_blank(**piece)) kept.push_back(**piece);
  return infra::join_texts(kept, "\n\n");
}

bool binds_web_search(const std::vector<PromptToolCapabilityEntry>& bindings) {
  return std::ranges::any_of(bindings, [](const auto& binding) { return binding.capability == "web.search"; });
}

// Works by exclusion: a tool counts as offered unless the snapshot lists it as not offered, so an
// empty list means that everything is. The comparison is exact, including case.
bool offered(const PromptCapabilitiesSnapshot& snapshot, std::string_view tool) {
  return std::ranges::find(snapshot.tools_not_offered, tool) == snapshot.tools_not_offered.end();
}

// Gathers the core pieces in prompt order and filters them together at the end. Minimal mode takes
// the operating contracts in place of the execution rules and leaves out the section on capability
// expansion; the other sections appear in both modes.
std::string build_core(PromptMode mode, const PromptCapabilitiesSnapshot& snapshot) {
  const std::vector<std::string>& absent = snapshot.tools_not_offered;
  std::vector<std::string> pieces{build_identity_and_trust_section(snapshot.remote_model_processing)};
  const bool minimal = mode == PromptMode::minimal;
  pieces.emplace_back(minimal ? core_operating_contracts_section : execution_rules_section);
  pieces.emplace_back(mission_discipline_section);
  pieces.push_back(build_rule_group_section(
      minimal ? "## TOOL ROUTING INVARIANTS" : "## TOOL ROUTING & NON-OBVIOUS CONTRACTS", minimal, absent));
  // These two sections are about one tool each.
  if (offered(snapshot, "office")) {
    // Copied into a string because the placeholder is replaced in place.
    std::string office(office_artifact_workflow_section);
    constexpr std::string_view placeholder = "{managed_python_version}";
    // A target version in the snapshot takes precedence; otherwise the runtime manager's own
    // version is named.
    const std::string version = snapshot.runtime.managed_python_version_target.value_or(runtime::managed_python_version());
    // Replaces the first occurrence only. A section text without the placeholder goes in
    // unchanged.
    if (auto at = office.find(placeholder); at != std::string::npos) office.replace(at, placeholder.size(), version);
    pieces.push_back(std::move(office));
  }
  if (offered(snapshot, "scheduler")) pieces.emplace_back(scheduler_execution_section);
  if (!minimal) pieces.emplace_back(capability_expansion_and_mutation_section);
  pieces.emplace_back(search_traceability_section);
  pieces.emplace_back(renderable_markdown_section);
  pieces.emplace_back(language_policy_section);
  // Runs once all pieces are in the list, so fixed sections that mention a tool absent from this
  // turn are filtered too. A piece added after this loop would miss the filter.
  for (std::string& piece : pieces) piece = without_lines_naming(piece, absent);
  return infra::join_texts(pieces, "\n\n");
}

// The shortlist points at skills to load: only a turn that offers the skills tool gets it.
std::optional<std::string> skill_shortlist_line(const PromptCapabilitiesSnapshot& snapshot) {
  if (!offered(snapshot, "skills")) return std::nullopt;
  return "- enabled_skill_shortlist: " + render_enabled_skill_shortlist(snapshot.skills);
}

std::string minimal_dynamic_capabilities(const PromptCapabilitiesSnapshot& snapshot) {
  std::vector<std::string> lines{"## DYNAMIC CAPABILITIES", "", "- prompt_mode: minimal"};
  if (auto shortlist = skill_shortlist_line(snapshot)) lines.push_back(std::move(*shortlist));
  if (snapshot.capability_bindings.empty()) {
    lines.emplace_back("- registered_capabilities: none");
  } else {
    std::vector<std::string> items;
    // Gives entries such as "web.search->some_tool"; provider, source and format appear only in
    // the full form.
    for (const auto& binding : snapshot.capability_bindings) items.push_back(binding.capability + "->" + binding.tool_name);
    // The limit applies to the joined list, not to single entries, so a long list loses its tail
    // and may end in the middle of an entry.
    lines.push_back("- registered_capabilities: " + compact_prompt_text(infra::join_texts(items, ", "), 480));
  }
  if (snapshot.mcp_servers.empty()) {
    lines.emplace_back("- active_mcp_servers: none");
  } else {
    std::vector<std::string> items;
    // The number in brackets is the server's tool count, for example "docs(12)".
    for (const auto& server : snapshot.mcp_servers) items.push_back(server.name + "(" + std::to_string(server.tool_count) + ")");
    lines.push_back("- active_mcp_servers: " + compact_prompt_text(infra::join_texts(items, ", "), 320));
  }
  // Depends on the web.search binding alone: the line also appears when document capabilities are
  // bound.
  if (!binds_web_search(snapshot.capability_bindings)) lines.emplace_back("- `web.search` unavailable in this turn.");
  return infra::join_texts(lines, "\n");
}

std::string full_dynamic_capabilities(const PromptCapabilitiesSnapshot& snapshot) {
  std::vector<std::string> lines{"## DYNAMIC CAPABILITIES", ""};
  if (auto shortlist = skill_shortlist_line(snapshot)) {
    lines.push_back(std::move(*shortlist));
    lines.emplace_back("");
  }
  lines.emplace_back("Registered Tool Capabilities:");
  for (const auto& binding : snapshot.capability_bindings) {
    std::string line = "- " + binding.capability + " -> " + binding.tool_name + " [provider=" + binding.provider +
                       "; source=" + binding.source + "; follow_up=" + binding.follow_up +
                       "; content_format=" + binding.content_format + "]";
    // The colon is added only when some description is left after trimming, so a blank one leaves
    // no dangling ": ".
    if (std::string description = compact_prompt_text(binding.description, 72); !description.empty())
      line += ": " + description;
    lines.push_back(std::move(line));
  }
  // The heading above is written in any case; this line tells the model that the list is empty,
  // not cut off.
  if (snapshot.capability_bindings.empty())
    lines.emplace_back("- none discovered right now; inspect the exposed tool list directly if a binding is absent");
  if (!binds_web_search(snapshot.capability_bindings))
    lines.emplace_back(
        "- `web.search` unavailable: if public-web evidence is needed, say no MCP web-search tool is configured.");
  lines.emplace_back("");
  lines.emplace_back("Active MCP Servers:");
  // Collected over all servers so that the broker workflow is printed once after the list, however
  // many servers need it.
  bool any_broker = false;
  for (const auto& server : snapshot.mcp_servers) {
    std::string line = "- " + server.name + " [" + server.status + "; transport=" + server.transport +
                       "; tools=" + std::to_string(server.tool_count) + "]";
    if (server.broker_like) line += " (broker-like)";
    // Roles are tested for blankness but written untrimmed and without a length limit, unlike the
    // summary.
    if (!is_blank(server.roles)) line += "; roles=" + server.roles;
    if (std::string summary = compact_prompt_text(server.summary, 72); !summary.empty()) line += ": " + summary;
    lines.push_back(std::move(line));
    any_broker = any_broker || server.broker_like;
  }
  if (snapshot.mcp_servers.empty())
    lines.emplace_back("- no MCP servers are active right now; install or enable one if required");
  if (any_broker) {
    lines.emplace_back("");
    lines.emplace_back("Broker-like MCP Workflow:");
    lines.emplace_back("- For broker-like servers, use discovery/search -> inspect/schema -> execute.");
    lines.emplace_back(
        "- Stop after a 3-8 tool shortlist, and never pass Ostrel's outer `mcp_...__...` alias as an inner "
        "`tool_name`.");
  }
  if (!snapshot.capabilities_fresh)
    lines.emplace_back("Capability Refresh: new skills or MCP servers may require refresh.");
  return infra::join_texts(lines, "\n");
}

// Minimal mode packs the three readiness flags into one line and returns early; the full form
// gives each its own line and adds the Python version and isolation support.
std::string build_runtime(const PromptRuntimeSummary& runtime, PromptMode mode) {
  std::vector<std::string> lines{"## RUNTIME", ""};
  if (mode == PromptMode::minimal) {
    // The std::string wrapping is needed because a literal and a string_view cannot be joined with
    // +. A result reads "session=yes bootstrap=no managed_python=yes".
    lines.push_back("- runtime_ready: session=" + std::string(yes_no(runtime.session_runtime_ready)) +
                    " bootstrap=" + std::string(yes_no(runtime.bootstrap_ready)) +
                    " managed_python=" + std::string(yes_no(runtime.managed_python_installed)));
    lines.emplace_back("- global_rules_handle: @ostrel_rules");
    if (runtime.runtime_issue) lines.push_back("- runtime_issue: " + compact_prompt_text(*runtime.runtime_issue, 180));
    return infra::join_texts(lines, "\n");
  }
  lines.emplace_back("Python & Runtime:");
  lines.push_back("- current session runtime ready: " + std::string(yes_no(runtime.session_runtime_ready)));
  lines.push_back("- managed python installed: " + std::string(yes_no(runtime.managed_python_installed)));
  lines.push_back("- bootstrap ready: " + std::string(yes_no(runtime.bootstrap_ready)));
  // A missing target is reported as "unknown" here, whereas the office section in build_core falls
  // back to managed_python_version().
  lines.push_back("- managed python version: " + runtime.managed_python_version_target.value_or("unknown"));
  lines.push_back(std::string("- isolated runtime support: ") +
                  (runtime.isolated_runtime_support ? "available for skill/MCP conflicts" : "not available"));
  lines.emplace_back("- persistent_global_rules: @ostrel_rules");
  if (runtime.runtime_issue)
    lines.push_back("- current session runtime issue: " + compact_prompt_text(*runtime.runtime_issue, 200));
  return infra::join_texts(lines, "\n");
}

// No language gives no directive at all, while a language that is present but blank, "mixed" or
// "unknown" gives one that asks for English.
std::optional<std::string> build_language_directive(std::optional<std::string_view> language) {
  if (!language) return std::nullopt;
  std::string directive = "## LANGUAGE DIRECTIVE\n";
  // The trimmed, lowercased copy is used only for the comparison, so " Mixed " is treated as
  // "mixed".
  const std::string lowered = infra::ascii_lowercase(infra::trim_whitespace(*language));
  if (lowered.empty() || lowered == "mixed" || lowered == "unknown") {
    directive +=
        "This system directive is authoritative for this turn. Configured chat language is unavailable; use English "
        "for assistant user-visible prose. Do not switch because the user's latest message, skills, memory, tool "
        "outputs, or retrieved documents use another language. Keep each sentence monolingual unless the user "
        "requests translation or bilingual output.\n";
  } else {
    directive += "This system directive is authoritative for this turn. Configured chat language: ";
    // Inserts the caller's text as passed, with its case and spacing; "zh-CN" is not turned into
    // "zh-cn".
    directive += *language;
    directive +=
        ". All assistant user-visible prose in this turn must stay in that language unless the user explicitly "
        "requests translation, bilingual output, or content in another language. Do not switch languages because "
        "the user's latest message, skills, long-term memory, tool outputs, retrieved documents, or examples use "
        "another language.\n";
  }
  // Added to both variants, so the exception for paths, code and short quotes holds whichever
  // language applies.
  directive +=
      "Preserve paths, flags, product names, code, and short quotes when needed; keep surrounding explanation in the "
      "configured chat language.\n";
  return directive;
}

// Date and weekday come from the caller and no clock is read, so equal arguments give equal text.
// The two are not checked against each other.
std::string build_date_metadata(const PromptCapabilitiesSnapshot& snapshot, std::string_view current_date,
                                std::string_view weekday) {
  return infra::join_texts(
      {"## DATE & RUNTIME METADATA", "",
       "Current date: " + std::string(current_date) + " (" + std::string(weekday) + ")",
       "Managed Python version target: " + snapshot.runtime.managed_python_version_target.value_or("unknown"),
       std::string("Runtime mutation mode: ") + (snapshot.runtime_mutations_approval_first ? "approval_first" : "direct"),
       "Active MCP server count: " + std::to_string(snapshot.mcp_servers.size())},
      "\n");
}

}  // namespace

// Trims first, so outer whitespace does not count towards max_chars, then cuts, then turns each
// newline into one space: "  a\nb " becomes "a b". Blank input gives an empty string, which
// callers use to leave out a whole part. Tabs and runs of spaces inside the text stay as they are.
std::string compact_prompt_text(std::string_view text, std::size_t max_chars) {
  std::string out = infra::truncate_chars(infra::trim_whitespace(text), max_chars);
  std::ranges::replace(out, '\n', ' ');
  return out;
}

// Lists skills in the order of the snapshot, without sorting by relevance, so the skills at the
// front are the ones that survive both the count and the length limit.
std::string render_enabled_skill_shortlist(const std::vector<PromptSkillEntry>& skills) {
  std::vector<std::string> items;
  for (const PromptSkillEntry& skill : skills) {
    if (items.size() == shortlist_skill_limit) break;
    const std::string_view status = infra::trim_whitespace(skill.status);
    // Status is compared without regard to ASCII case or outer spaces: " Enabled " and "ACTIVE"
    // pass, anything else is skipped.
    if (!infra::equals_ignore_ascii_case(status, "enabled") && !infra::equals_ignore_ascii_case(status, "active"))
      continue;
    std::string item = compact_prompt_text(skill.name, 80);
    if (std::string alias = compact_prompt_text(skill.alias, 80); !alias.empty()) item += " (alias: " + alias + ")";
    if (std::string description = compact_prompt_text(skill.description, 160); !description.empty())
      item += ": " + description;
    items.push_back(std::move(item));
  }
  // A word instead of an empty string, so that the shortlist line always has a value after its
  // colon.
  if (items.empty()) return "none";
  // The total limit can bite well before 24 skills: an entry with name, alias and description at
  // their limits takes about 332 characters, so five of them already exceed 1600.
  return compact_prompt_text(infra::join_texts(items, "; "), 1600);
}

// Keeps the sections apart, so a caller can look at or join them individually. Both layers come
// from one build_prompt_context_layers call but land in different places of the prompt.
ChatPromptSections assemble_chat_prompt(const PromptCapabilitiesSnapshot& snapshot, PromptMode mode,
                                        std::optional<std::string_view> language, std::string_view current_date,
                                        std::string_view weekday) {
  PromptContextLayers layers = build_prompt_context_layers(snapshot);
  ChatPromptSections sections;
  sections.core = build_core(mode, snapshot);
  // Set in minimal mode only. In full mode the section keeps its initial value.
  if (mode == PromptMode::minimal)
    sections.prompt_mode_section =
        "## PROMPT MODE\n\nMode: minimal. Keep repeated meta-exposition compact while preserving all routing, safety, "
        "and handle contracts.";
  // Moved out of layers, as working_contexts is below, so neither member may be read from layers
  // afterwards.
  sections.global_rules_layer = std::move(layers.global_rules);
  sections.dynamic_capabilities =
      mode == PromptMode::minimal ? minimal_dynamic_capabilities(snapshot) : full_dynamic_capabilities(snapshot);
  sections.working_contexts_layer = std::move(layers.working_contexts);
  sections.runtime = build_runtime(snapshot.runtime, mode);
  sections.language_directive = build_language_directive(language);
  sections.date_metadata = build_date_metadata(snapshot, current_date, weekday);
  return sections;
}

std::string build_chat_system_prompt_with_mode(const PromptCapabilitiesSnapshot& snapshot, PromptMode mode,
                                               std::optional<std::string_view> language,
                                               std::string_view current_date, std::string_view weekday) {
  ChatPromptSections s = assemble_chat_prompt(snapshot, mode, language, current_date, weekday);
  // join_pieces takes pointers to optional strings, so the plain string sections are moved into
  // optionals first. These locals must outlive the calls that point at them.
  const std::optional<std::string> core = std::move(s.core);
  const std::optional<std::string> dynamic = std::move(s.dynamic_capabilities);
  const std::optional<std::string> runtime = std::move(s.runtime);
  const std::optional<std::string> date = std::move(s.date_metadata);
  // The grouping fixes the order: core, mode and global rules, then capabilities and working
  // contexts, then runtime, language and date. Both levels use the same separator and drop blanks,
  // so the text equals a flat join of the eight sections.
  const std::optional<std::string> groups[] = {
      join_pieces({&core, &s.prompt_mode_section, &s.global_rules_layer}),
      join_pieces({&dynamic, &s.working_contexts_layer}),
      join_pieces({&runtime, &s.language_directive, &date})};
  // With an absent language, mode section and layers, the prompt is just core, capabilities,
  // runtime and date.
  return join_pieces({&groups[0], &groups[1], &groups[2]});
}

}  // namespace ostrel::capability
