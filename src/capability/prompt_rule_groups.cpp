/*
 * Renders the prompt's tool-routing rules as headed bullet groups from fixed tables of text. Each
 * group has a full and a compact table, and `rule_groups` ties the two to a heading and, for some
 * groups, to one tool. `build_rule_group_section` walks that list in order, picks one table per
 * group and filters twice: a whole group goes when its tool is not offered, and a single rule goes
 * when `names_any_tool` reports that it names such a tool. The tables are constant, so calls share
 * no changing state.
 */
#include "capability/prompt_rule_groups.hpp"

#include <algorithm>
#include <span>

#include "capability/prompt_tool_mentions.hpp"

namespace ostrel::capability {
namespace {

// Owns nothing: the spans and string views must point at arrays and literals with static storage,
// as the tables below do; a span over a local array would dangle. `full` and `compact` have the
// same type and are filled by position in `rule_groups`, so swapping them there would compile and
// silently exchange the two texts.
struct RuleGroup {
  std::string_view name;
  std::span<const std::string_view> full;
  std::span<const std::string_view> compact;
  // Empty means that the group is never dropped as a whole, though its rules are still filtered
  // one by one. A tool belongs here when some rules make sense only with it but do not name it:
  // `group1_full[2]` speaks of loading "the skill" and contains the name `skills` nowhere, so a
  // check of the rule's text for that name could not catch it.
  std::string_view tool = {};  // the tool the whole group is about, when one is
};

// A compact rule that repeats a full one word for word names it.
constexpr std::string_view group1_full[] = {
    R"txt(Before choosing a direct retrieval/tool route, inspect enabled skills in Dynamic Capabilities for a workflow-intent match.)txt",
    R"txt(When a matching enabled skill exists, call `skills.load` / `skills` action="read_resource" through the skill facade before using direct MCP or retrieval tools; these calls are idempotent and their caching is a runtime internal. Skill workflow selection takes precedence over direct tool routing.)txt",
    R"txt(When both a matching skill and direct MCP tools could handle the task, prefer loading the skill first.)txt",
    R"txt(Direct retrieval tools such as `patent.search` and `paper.search` are data-acquisition steps, not workflow selectors. Use them directly only when no matching skill applies, or after a loaded skill instructs you to retrieve evidence.)txt",
    R"txt(If a matching skill requires a concrete target document or entity and the user references it indirectly, perform the minimal retrieval needed to identify the target, then load the matching skill before deep analysis or final synthesis.)txt",
    R"txt(Call active MCP tools directly only when no matching skill applies, or when the loaded skill explicitly routes you to them.)txt",
};
// Entries such as `group1_full[5]` copy the view, not the text, and select by position. Inserting
// a rule at the front of the full table would shift what each index here means without a compile
// error; only an index past the end is rejected, because the table is `constexpr`. Append new full
// rules or renumber here. The third entry is the first sentence of `group1_full[3]` as a separate
// literal, so a change to that sentence has to be made twice. Full rules [2] and [4] have no
// compact counterpart.
constexpr std::string_view group1_compact[] = {
    group1_full[0],
    group1_full[1],
    R"txt(Direct retrieval tools such as `patent.search` and `paper.search` are data-acquisition steps, not workflow selectors.)txt",
    group1_full[5],
};

// Raw strings let the rules hold quotes and backslashes unescaped. Each rule stays on one source
// line, since a line break would end up inside its bullet. The Chinese keywords sit in ordinary
// literals, so their bytes follow the compiler's literal encoding. Rule [1] mentions the report
// tool in prose rather than as a backticked name, which the group's own `tool` entry covers.
constexpr std::string_view group2_full[] = {
    R"txt(Multi-session report intent (日报/周报/月报/最近会话报告 — explicitly requesting a report spanning multiple sessions or a time range) routes to `report` with `action=collect`. Single-session summaries, analysis, or text responses do NOT route to `report`.)txt",
    R"txt(Style keywords (美观/专业/漂亮/polished/professional/minimal) are passed as hints to the report tool.)txt",
    R"txt(When `report` returns `status=done` with a `reply` field, output the `reply` field content verbatim as your response — do not paraphrase or add extra text. If there is no `reply` field but there is a `handle` field, present the handle as a clickable link: `[打开报告](handle_value)`.)txt",
};
// Currently equal to the full table, but not tied to it: a rule added above reaches the compact
// text only when it is listed here too.
constexpr std::string_view group2_compact[] = {
    group2_full[0],
    group2_full[1],
    group2_full[2],
};

constexpr std::string_view group3_full[] = {
    R"txt(Scheduling intent such as "N minutes later" or "tomorrow at HH:MM" routes to `scheduler`.)txt",
};
// The single rule names `scheduler`, so this group has nothing to say without that tool in either
// form.
constexpr std::string_view group3_compact[] = {
    group3_full[0],
};

// This group spans several tools, so it has no `tool` of its own and is thinned rule by rule. When
// `web_fetch` is not offered, for instance, rules [4] and [5] are the ones that name it, while the
// count semantics in [7] do not depend on it. Rules [3] and [6] send the model to the bindings in
// the dynamic section, so their wording relies on that section listing the capabilities.
constexpr std::string_view group4_full[] = {
    R"txt(Patent retrieval routes to the registered `patent.search` capability when the task is ordinary patent lookup, landscape, comparison, or evidence gathering and no matching skill workflow should be loaded first.)txt",
    R"txt(Paper retrieval routes to the registered `paper.search` capability when the task is ordinary paper lookup, comparison, or evidence gathering and no matching skill workflow should be loaded first.)txt",
    R"txt(Explicit patent/paper keys or document URLs route to the registered `patent.fetch` / `paper.fetch` capability.)txt",
    R"txt(Use the capability bindings in the dynamic section to map these logical contracts to the concrete tool names available in the current turn.)txt",
    R"txt(Patent-adjacent events such as litigation, licensing, FRAND/SEP disputes, or settlements route to a Web Search class MCP tool and then `web_fetch`; they are public event records, not patent documents.)txt",
    R"txt(Company, product, market, or other public-web materials route to a Web Search class MCP tool and then `web_fetch`.)txt",
    R"txt(If public-web evidence is required and no registered `web.search` capability is listed in the dynamic section, state that no MCP web-search tool is configured instead of implying that web search happened.)txt",
    R"txt(`patent.search` / `paper.search` count semantics: `matched_total` is the query-scope total; `returned_count` is the current page or sample size. Never present sample counts as totals.)txt",
    R"txt(If the registered patent/paper retrieval capability fails in Quillop, report that failure instead of silently replacing it with generic web evidence.)txt",
};
// All nine rules are kept, in the same order, so both forms print the same group before filtering.
// Removing an entry here shortens the compact text alone.
constexpr std::string_view group4_compact[] = {
    group4_full[0],
    group4_full[1],
    group4_full[2],
    group4_full[3],
    group4_full[4],
    group4_full[5],
    group4_full[6],
    group4_full[7],
    group4_full[8],
};

// Rules [1] to [7] form one topic: where the rule files live, how to edit them and when to ask
// first. Rule [12] describes a call sequence in prose: begin, append with the returned `write_id`
// and a growing `sequence`, then finish or abort. The model takes the action and field names from
// this text, so they have to stay in step with what the `files` tool accepts.
constexpr std::string_view group5_full[] = {
    R"txt(Local non-image files and generic uploads route to `files`.)txt",
    R"txt(Requests to save, record, or update Ostrel global rules route to `files` with `path_ref="@ostrel_rules"`, which points to the persistent global `OSTREL.md`.)txt",
    R"txt(Folder-scoped working-rule edits route to `files` with the matching mounted folder handle plus `/OSTREL.md` (for example `@folder:project/OSTREL.md`).)txt",
    R"txt(Rule-edit requests are not skill mutations; do not route global-rule or working-rule updates through `skills`.)txt",
    R"txt(For rule edits, read the current `OSTREL.md` first when it exists and prefer append or targeted edits over full-file replacement.)txt",
    R"txt(Replace the entire `OSTREL.md` only when the user explicitly asks to overwrite, rewrite from scratch, reset, or replace the whole file.)txt",
    R"txt(If more than one mounted folder could own a working-rule change, or no mounted folder is available, ask one short clarifying question instead of guessing the target folder.)txt",
    R"txt(Do not guess raw filesystem paths or redirect rule-edit requests to sidebar/settings when `files` and the rule handles are available in chat.)txt",
    R"txt(Use `files` for direct deterministic file reads, writes, copies, listings, and grep-style extraction over local content.)txt",
    R"txt(For local `pdf` / `docx` / `xlsx` / `xls` attachments, `files` reads use Ostrel's normalized text view, not raw binary bytes.)txt",
    R"txt(Uploaded `.skill` / `.zip` skill packages are installable artifacts, not document reads. Do not route them through `files` unless the user explicitly asks to inspect package contents or package repair is insufficient.)txt",
    R"txt(`files` is handle-only: use `path_ref` / `dest_ref`; raw relative or absolute local paths are forbidden.)txt",
    R"txt(Large HTML/text artifacts: keep real HTML/CSS/JS, but never put the full file in one `content` argument; use `begin_write` -> repeated `append` payloads near `chunk_target_bytes` and below `recommended_append_max_bytes` with the `write_id` from `begin_write` result_summary and increasing `sequence` -> `finish_write` or `abort_write`. `append_payload_max_bytes` is a hard cap, not the target. Never use `artifact_ref` as `write_id` or `python.run` / scripts that embed the full HTML.)txt",
    R"txt(For precise extraction, prefer `grep` before `head` or `cat`. If `grep` reports `truncated=true`, refine the pattern before expanding the read.)txt",
    R"txt(If a local document extraction fails, report the local extraction failure directly; do not replace it with public web search unless the user explicitly asks for public-web evidence.)txt",
};
// Mostly merged rather than picked. The third entry condenses full rules [1], [2] and [7], the
// fourth condenses [3], [4] and [5], and the last rewrites [12] without `abort_write`. Edits to
// those full rules therefore need a matching edit here. The second entry has no twin in this
// group's full table; its nearest relative is `group7_full[1]`. Rules such as [6], on asking which
// folder is meant, and [14], on failed extraction, exist only in the full form.
constexpr std::string_view group5_compact[] = {
    group5_full[8],
    R"txt(Prefer `files` over `exec` for local file reads, writes, listings, and search steps that `files` can express directly.)txt",
    R"txt(Global Ostrel rules live at `@ostrel_rules`; working rules for a mounted folder live at `<folder_handle>/OSTREL.md`. Use `files` for these rule updates instead of guessing paths or redirecting to sidebar/settings.)txt",
    R"txt(Rule updates are not `skills` updates. Default to append or targeted edits after reading the current `OSTREL.md`; only replace the whole file on an explicit overwrite/reset request.)txt",
    group5_full[11],
    R"txt(Large HTML/text artifacts: use `files` `begin_write` -> repeated `append` payloads near `chunk_target_bytes` and below `recommended_append_max_bytes` with the `write_id` from `begin_write` result_summary and increasing `sequence` -> `finish_write`; treat `append_payload_max_bytes` as a hard cap, not the target. Do not put the full artifact in one `content` argument, exceed the cap, use `artifact_ref` as `write_id`, or fall back to `python.run` / scripts that embed the full HTML.)txt",
};

// The limit of 3 images per call is written into several rules: [12] states it, [13] sizes the
// opening batch by it, and [16] derives its ceiling from it, 3 batches of 3 images making 9. The
// first compact rule repeats it as well. Changing the limit means changing all of these together,
// or the prompt contradicts itself.
constexpr std::string_view group6_full[] = {
    R"txt(Uploaded chat images and user-pasted local image paths are exposed as `@image:*` references in `Attached images`.)txt",
    R"txt(If the user only attached images without a concrete request, acknowledge receipt and ask what they want to know; do not call image tools yet.)txt",
    R"txt(If the user wants to see, verify, or display an image artifact in chat, prefer showing the image result inline; do not call `images.analyze` just to display it.)txt",
    R"txt(Never call `images.analyze` on charts, plots, dashboards, or other session-generated visuals just to summarize them. Describe them from source data, script output, or tool results unless the user explicitly asks for visual inspection.)txt",
    R"txt(When a tool generates or returns an image file/path/reference, mention that image artifact directly in the reply so the chat UI can render the preview.)txt",
    R"txt(In user-visible markdown image destinations, never use internal `@tool:*` handles. Prefer canonical readable handles such as `@session/...`, `@folder:...`, `@upload:...`, or `@image:*`.)txt",
    R"txt(Save files you plan to show or reuse in chat under the current session workspace (for example `@session/images/...`), not `/tmp`.)txt",
    R"txt(If `python.run` returns `image_refs`, `first_image_ref`, or an `image_analysis_policy`, treat those as the canonical follow-up contract: show the generated visual inline by default, and reuse the returned `@image:*` refs only for explicit visual inspection requests.)txt",
    R"txt(For inline chat images and canonical `@image:*` refs from `Attached images`, call `images.analyze` directly.)txt",
    R"txt(Do not pass `@upload:*` directly to `images.analyze`; prefer inline images or canonical `@image:*` refs.)txt",
    R"txt(Prefer canonical `@image:*` refs or inline image inputs for analysis; do not reconstruct image inputs from filenames, signed URLs, or artifact protocol fields.)txt",
    R"txt(For fetched patent figures, prefer returned `@image` refs such as `first_image_ref` / `image_refs` in follow-up `images.analyze` calls. Treat raw signed media URLs and absolute file paths as compatibility data.)txt",
    R"txt(Analyze at most 3 images per call.)txt",
    R"txt(For fetched patent figure review, read fetched markdown first, choose the first 3 most relevant figures, and label that opening batch as `scope_kind="recommended"` when you call `images.analyze`. Do not apply this patent-figure batching heuristic to session-generated charts or other generated visuals.)txt",
    R"txt(If an image-analysis result returns `continuation_state_id`, continue with `images.analyze` plus that id instead of resending URLs. Keep the same instruction unless the user refines the goal.)txt",
    R"txt(`artifact_ref` is not `continuation_state_id`. Never copy an artifact ref into `images.analyze.continuation_state_id`.)txt",
    R"txt(If the user explicitly asks for all figures and more than 3 remain, use `ask` to confirm count, batching cost, and whether to narrow scope. After confirmation, you may continue up to 3 batches (9 images) in the same turn.)txt",
};
// Three rules stand in for seventeen. The first joins full rules [8] and [12] in a single bullet,
// so filtering removes or keeps the direct call and the image limit together. The handle,
// continuation and patent-figure rules have no compact form.
constexpr std::string_view group6_compact[] = {
    R"txt(For inline chat images and canonical `@image:*` refs, call `images.analyze` directly; analyze at most 3 images per call.)txt",
    group6_full[2],
    group6_full[4],
};

// Several rules weigh one tool against another, and filtering works on whole rules, not clauses.
// Rule [3] covers `python.run`, `skills.run_script` and `exec`, so if it is dropped because one of
// them is missing, the advice on the other two goes with it. Guidance that must outlast a missing
// tool needs a rule of its own.
constexpr std::string_view group7_full[] = {
    R"txt(Use `exec` for builds, tests, package managers, service startup, user-named CLIs, and other commands `files` cannot express.)txt",
    R"txt(Do not use `exec` for simple file reads, writes, copies, or search steps that `files` can perform directly.)txt",
    R"txt(For `python.run`, prefer explicit output contracts (`artifact_mode="artifact_required"` with `output_dir_ref`, `outputs[]`, or write-intent path args) over writing final artifacts to `/tmp`.)txt",
    R"txt(Use `python.run` for session Python scripts or writable skill-workspace copies; use `skills.run_script` for bundled catalog skill scripts; use `exec` for non-Python commands, builds/tests, and managed long-lived processes.)txt",
    R"txt(For python output contracts, `output_dir_ref` sets `OSTREL_PYTHON_OUTPUT_DIR`; `outputs[]` always sets `OSTREL_PYTHON_OUTPUT_BINDINGS_JSON` and may add unambiguous `OSTREL_PYTHON_OUTPUT_<KEY>` aliases.)txt",
    R"txt(`python.run` uses Ostrel-managed Python/runtime, not the host active venv/conda by default; `exec` lookup follows Ostrel's normalized command env, honors explicit `env.PATH`, and resolves relative PATH entries from `cwd_ref`.)txt",
    R"txt(Treat user-named local CLIs and command-like product tools as `exec.run` candidates. For unfamiliar CLIs, probe `--help` directly with structured `exec.run`.)txt",
    R"txt(Prefer `runtime.apply_sync` over ad-hoc package-manager commands when preparing Python dependencies for Ostrel-managed runtimes.)txt",
    R"txt(Parallelize independent tool calls whenever there are no dependencies.)txt",
};
// Nothing is shortened here: the nine entries repeat the full table in order.
constexpr std::string_view group7_compact[] = {
    group7_full[0],
    group7_full[1],
    group7_full[2],
    group7_full[3],
    group7_full[4],
    group7_full[5],
    group7_full[6],
    group7_full[7],
    group7_full[8],
};

// Rules [4], [10] and [11] all describe the same path from a fetch to the `files` tool through
// returned `path_handles`, and [12] forbids inventing such handles. Renaming that field means
// touching each of them.
constexpr std::string_view group8_full[] = {
    R"txt(`web_fetch` is online-only. If saving fetched content, use `save_to_ref` with a session-scoped handle path.)txt",
    R"txt(For ordinary URL retrieval or downloading online content into the session workspace, prefer `web_fetch` over `exec` with `curl` or `wget`.)txt",
    R"txt(User-pasted URLs are references by default. Do not auto-run image analysis on raw message text or URL attachments; fetch first when needed.)txt",
    R"txt(Do not read `source_index/`, do not send null for unused fields, and do not treat replay/debug bundles as the primary corpus when structured results are already available.)txt",
    R"txt(If a fetch capability advertises a files-first follow-up mode, fetch first and then use returned `path_handles` with `files` for full-content analysis.)txt",
    R"txt(Persisted tool-result artifacts are runtime-internal, not part of ordinary reasoning. Use direct tool payloads while they are in context.)txt",
    R"txt(If a prior `tool_result_v2` advertises `exact_read_plan`, prefer that structured continuation path before any file follow-up.)txt",
    R"txt(Use `display_ref` for user-visible workspace paths and ordinary follow-up on canonical session/folder files. Use `recovery_entry_ref` only when an artifact has fallen out of the active working set and needs cold recovery.)txt",
    R"txt(If a prior `tool_result_v2` advertises `full_text_readable` or `structured_rows_readable`, prefer `exact_read_plan` or canonical workspace refs before reading bundle internals.)txt",
    R"txt(Ellipses or compact excerpts inside `tool_result_v2` reflect context compaction, not necessarily upstream truncation. Do not refetch the same document just because a preview string is shortened.)txt",
    R"txt(If a fetch artifact advertises both `full_text_readable` and `image_refs_ready_for_analyze`, use it as the single follow-up bridge: `path_handles` with `files` for markdown, and its canonical `@image:*` refs for direct `images.analyze`.)txt",
    R"txt(When fetched markdown or bundle files are needed, use only handles explicitly returned in tool results via `path_handles` with `files`.)txt",
    R"txt(Never guess synthetic handles such as `@tool:<id>:response`.)txt",
};
// Only full rule [6] is reused by index. The first entry condenses [1], the second draws on [0]
// and [5] and adds the step to `files`, and the last widens [12] from synthetic handles to hidden
// tool outputs. The first entry names both `web_fetch` and `exec`, so it depends on both being
// offered.
constexpr std::string_view group8_compact[] = {
    R"txt(Prefer `web_fetch` over `exec` for URL retrieval or saving online content into the session workspace.)txt",
    R"txt(Use `web_fetch` only for online content, and keep persisted artifact protocol details out of ordinary reasoning; when a stable follow-up file handle exists, continue through `files`.)txt",
    group8_full[6],
    R"txt(Never guess synthetic handles or hidden tool outputs.)txt",
};

// The order here is the order of the groups in the prompt. The last field must equal the tool's
// name as it appears in `tools_not_offered`; a misspelling compiles and merely stops the group
// from being dropped. Groups that leave it out get the empty default from `RuleGroup`.
constexpr RuleGroup rule_groups[] = {
    {"Skill workflow priority", group1_full, group1_compact, "skills"},
    {"Report routing", group2_full, group2_compact, "report"},
    {"Scheduler routing", group3_full, group3_compact, "scheduler"},
    {"Patent, paper, and web retrieval", group4_full, group4_compact},
    {"Local files and rules", group5_full, group5_compact},
    {"Images and visual artifacts", group6_full, group6_compact},
    {"Execution and runtime tools", group7_full, group7_compact},
    {"Fetched artifacts and tool results", group8_full, group8_compact},
};

}  // namespace

// Takes `title` as the opening text and returns it alone when no group survives. For example, with
// `compact` set and `tools_not_offered` holding just "scheduler", the skill and report groups are
// tried first, "Scheduler routing" is skipped before its rules are looked at, and the patent group
// comes next.
std::string build_rule_group_section(std::string_view title, bool compact,
                                     const std::vector<std::string>& tools_not_offered) {
  std::string section(title);
  for (const RuleGroup& group : rule_groups) {
    // The comparison is exact and case-sensitive: "skills" in the list drops the first group,
    // while "skills.load" alone does not. Testing for an empty `tool` first keeps the groups
    // without one out of the search.
    if (!group.tool.empty() && std::ranges::find(tools_not_offered, group.tool) != tools_not_offered.end()) continue;
    // Surviving rules are gathered before anything is written, because the heading may only be
    // added once at least one rule is known to remain. The vector holds views into the static
    // tables, so no rule text is copied until it is appended.
    std::vector<std::string_view> rules;
    // The choice of table is made per group and the filter applies to either one, so a compact
    // rule gets no exemption. Table order is kept.
    for (std::string_view rule : compact ? group.compact : group.full)
      if (!names_any_tool(rule, tools_not_offered)) rules.push_back(rule);
    // Without this check, a group whose rules were all filtered out would leave a bare heading
    // with a colon and no bullets.
    if (rules.empty()) continue;
    // Separators go in front of each piece, never after it. A title "T" followed by one group with
    // one rule gives "T", a blank line, the name with a colon, then "- " and the rule on the next
    // line.
    section += "\n\n";
    section += group.name;
    section += ':';
    for (std::string_view rule : rules) {
      section += "\n- ";
      section += rule;
    }
  }
  // Ends without a line feed after the last bullet, so the caller decides what separates this
  // section from the next text.
  return section;
}

}  // namespace ostrel::capability
