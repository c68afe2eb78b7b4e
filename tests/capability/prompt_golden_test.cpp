// The whole system prompt, full and minimal, and its three cache blocks for a
// rich and an empty snapshot, against golden files compared byte for byte.
// OSTREL_UPDATE_GOLDEN=1 rewrites the files instead (review the diff).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "capability/prompt.hpp"
#include "llm/system_prompt_cache_blocks.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::capability {
namespace {

// Fills the snapshot with values that take different paths: line feeds inside texts, a disabled
// skill, a binding without a description, a partly working server. Any edit here changes the rich
// golden files, while the empty case is unaffected.
PromptCapabilitiesSnapshot rich_snapshot() {
  PromptCapabilitiesSnapshot s;
  s.skills = {
      {"claim-chart", "", "Build claim charts\nfrom patent claims and evidence.", "enabled"},
      {"legacy-report", "", "An old report workflow.", "disabled"},
      {"patent-landscape", "landscape", "Map a technology's patent landscape.", "enabled"},
  };
  s.capability_bindings = {
      {"paper.search", "mcp_scholar__search", "scholar", "mcp_server", "Search scholarly papers by topic.",
       "prompt_view_rows", "structured_rows"},
      {"patent.search", "mcp_acme__lookup", "acme", "mcp_server", "Search patent documents by query and filters.",
       "prompt_view_rows", "structured_rows"},
      {"web.search", "mcp_hub__web_search", "hub", "mcp_server", "", "web_fetch", "search_results"},
  };
  s.mcp_servers = {
      {"acme", "streamable_http transport", "active", "discovery=2, inspect=1, execute=3", "streamable_http", 6, true},
      {"scholar", "stdio via npx", "partial", "discovery=1", "stdio", 1, false},
  };
  // The first entry has blanks around its rules and the second has nothing but blanks. The context
  // layer trims the one and drops the other.
  s.working_contexts = {
      {"Project", "@folder:project", "  Use metric units.\nCite the lab notebook.  "},
      {"Scratch", "@folder:scratch", " \n "},
  };
  s.loaded_skill_names = {"claim-chart"};
  s.runtime = {.managed_python_version_target = "3.12",
               .runtime_issue = "workspace env failed:\nnumpy wheel missing",
               .session_runtime_ready = false,
               .bootstrap_ready = true,
               .managed_python_installed = true,
               .isolated_runtime_support = true};
  s.global_rules_summary = "\n- Answer in short paragraphs.\n- Never delete files without asking.\n";
  s.runtime_mutations_approval_first = true;
  s.capabilities_fresh = true;
  s.remote_model_processing = true;
  return s;
}

struct GoldenCase {
  const char* name;
  PromptCapabilitiesSnapshot snapshot;
  // Without a language the prompt has no language directive, so the rich and empty cases between
  // them cover both forms.
  std::optional<std::string_view> language;
};

// The markers keep the block borders visible in the file. Text that moves from one block to the
// next changes the file, and an empty block still shows.
std::string blocks_text(const llm::ChatSystemPromptCacheBlocks& blocks) {
  return "<<<stable>>>\n" + blocks.stable + "\n<<<dynamic>>>\n" + blocks.dynamic + "\n<<<runtime>>>\n" + blocks.runtime +
         "\n";
}

void expect_golden(const std::string& file, const std::string& actual) {
  const std::filesystem::path path = test::source_dir() / "tests" / "capability" / "golden" / file;
  // getenv gives null when the variable is unset, so the pointer is tested before it is compared.
  // Only the exact value "1" rewrites; a rewriting run returns before the comparison and so cannot
  // report a difference.
  const char* update = std::getenv("OSTREL_UPDATE_GOLDEN");
  if (update && std::string_view(update) == "1") {
    test::write_text(path, actual);
    return;
  }
  const std::string expected = test::read_text(path);
  if (expected == actual) return;
  // Finds the first differing byte. When one text is the beginning of the other, this stops at the
  // length of the shorter one, which is still a valid start for substr.
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  // Shows up to 200 bytes from 80 before the difference: for at = 500 the excerpt starts at 420,
  // for at = 30 it starts at 0. The failure is not fatal, so the remaining golden files are still
  // compared in the same run.
  ADD_FAILURE() << file << " differs from byte " << at << ":\n  expected: "
                << expected.substr(at >= 80 ? at - 80 : 0, 200) << "\n  actual:   "
                << actual.substr(at >= 80 ? at - 80 : 0, 200);
}

TEST(SystemPromptGolden, FullAndMinimalPromptsAndTheirCacheBlocks) {
  // The golden texts are those of a start on a system with Python 3.12.
  runtime::ScopedManagedPythonVersion managed("3.12");
  const GoldenCase cases[] = {{"rich", rich_snapshot(), "zh-CN"}, {"empty", {}, std::nullopt}};
  for (const GoldenCase& c : cases) {
    for (PromptMode mode : {PromptMode::full, PromptMode::minimal}) {
      // Two cases in two modes, with a prompt and a blocks file each, make eight golden files,
      // such as rich_full.txt and rich_full_blocks.txt.
      const std::string name = std::string(c.name) + (mode == PromptMode::full ? "_full" : "_minimal");
      SCOPED_TRACE(name);
      // Date and weekday are passed as fixed texts, so the day of the run does not enter the
      // prompt through them.
      const std::string prompt = build_chat_system_prompt_with_mode(c.snapshot, mode, c.language, "2026-03-14", "Saturday");
      const llm::ChatSystemPromptCacheBlocks blocks = llm::split_chat_system_prompt_cache_blocks(prompt);
      expect_golden(name + ".txt", prompt);
      expect_golden(name + "_blocks.txt", blocks_text(blocks));
      // The split loses nothing but the two blank lines it cuts at.
      EXPECT_EQ(blocks.stable + "\n\n" + blocks.dynamic + "\n\n" + blocks.runtime, prompt);
    }
  }
}

}  // namespace
}  // namespace ostrel::capability
