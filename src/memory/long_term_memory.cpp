/*
 * Shapes the texts that recall works with: a scope hint from the session, a search query from the
 * user's text and that hint, and one printable line per recalled fragment. Query and line pass
 * their texts through collapse_and_cut, which keeps each on a single line and within its limit.
 * The store handed out holds no data and refuses connections.
 */
#include "memory/long_term_memory.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "infra/clock.hpp"
#include "memory/chat_ingest.hpp"
#include "infra/text/memory_tokenizer.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::memory {

namespace {

// Stands in for a real store behind the same interface: the status is a default-built one, a
// connection is refused with an error, and state writes are dropped without a trace.
class SwitchedOffStore final : public LongTermMemoryStore {
 public:
  std::expected<SidebarSemanticMemoryStatus, std::string> status() override { return SidebarSemanticMemoryStatus{}; }
  std::expected<std::unique_ptr<MemoryConnection>, std::string> open_connection() override {
    return std::unexpected(std::string("Long-term memory is switched off"));
  }
  void write_state_snapshot(std::string_view, std::uint64_t, const std::optional<std::string>&) override {}
};

// Runs of white space become one blank; trimmed; cut to `limit` characters.
std::string collapse_and_cut(std::string_view text, std::uint64_t limit) {
  std::string collapsed;
  bool in_space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    // A width of at least 1 keeps the loop moving even where no character length can be told.
    const std::size_t width = std::max<std::size_t>(1, infra::utf8_char_length(text, pos));
    if (infra::is_unicode_whitespace(infra::utf8_code_point_at(text, pos))) {
      in_space = true;
    } else {
      // The blank is written only when a further character arrives, so leading and trailing white
      // space vanish: "  a \n b " becomes "a b". The limit is applied afterwards and so counts
      // collapsed characters.
      if (in_space && !collapsed.empty()) collapsed += ' ';
      in_space = false;
      collapsed.append(text.substr(pos, width));
    }
    pos += width;
  }
  return infra::truncate_chars(collapsed, limit);
}

// A time that parses is shown in the machine's zone to the minute: 10:20:30Z reads 12:20 at two
// hours ahead of UTC. Other text is shown as stored, cut to 19 characters.
std::string format_overlay_timestamp(std::string_view stored) {
  if (auto when = infra::parse_rfc3339(infra::trim_whitespace(stored))) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when->instant);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[32];
    if (std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &local) > 0) return buffer;
  }
  return infra::truncate_chars(infra::trim_whitespace(stored), 19);
}

}  // namespace

LongTermMemoryStore& long_term_memory_store() {
  // Built at the first call, which C++ makes thread-safe, and shared by all callers.
  static SwitchedOffStore store;
  return store;
}

std::optional<std::string> build_memory_scope_hint(const runtime::SessionState& session,
                                                   std::string_view active_problem_tag) {
  std::vector<std::string> parts;
  if (session.title && !infra::trim_whitespace(*session.title).empty())
    parts.emplace_back(infra::trim_whitespace(*session.title));
  // The set sorts the names and drops duplicates, so the hint does not depend on loading order.
  // Five skills a to e give "a, b, c, +2 more".
  std::set<std::string> skills;
  for (const auto& name : session.skills.loaded_skills)
    if (!infra::trim_whitespace(name).empty()) skills.emplace(infra::trim_whitespace(name));
  if (!skills.empty()) {
    const auto shown = std::min<std::size_t>(3, skills.size());
    std::vector<std::string> listed(skills.begin(), std::next(skills.begin(), static_cast<std::ptrdiff_t>(shown)));
    if (skills.size() > 3) listed.push_back(fmt::format("+{} more", skills.size() - 3));
    parts.push_back(fmt::format("related_skills_for_recall: {}", fmt::join(listed, ", ")));
  }
  const std::string_view tag = infra::trim_whitespace(active_problem_tag);
  if (!tag.empty() && tag != "general") {
    std::string spaced(tag);
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    parts.push_back(std::move(spaced));
  }
  if (parts.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(parts, " | "));
}

MemorySearchQuery build_memory_search_query(std::string_view text, const std::optional<std::string>& scope_hint) {
  MemorySearchQuery query;
  query.text = collapse_and_cut(text, 800);
  if (scope_hint) {
    // Text and hint are cut separately, so a long text cannot push the hint out. The tokens are
    // taken from the joined result and thus cover just what survived both cuts.
    const std::string hint = collapse_and_cut(*scope_hint, 220);
    if (!hint.empty()) query.text += (query.text.empty() ? "" : "\n") + hint;
  }
  for (const auto& token : infra::signal_token_set(query.text, true)) query.tokens.push_back(token);
  return query;
}

std::optional<std::string> render_recalled_fragment_line(const RankedFragmentCandidate& fragment,
                                                         const context_packs::SemanticRecallRenderBudget& budget) {
  const std::string title = collapse_and_cut(fragment.title, budget.quarter_limit);
  const std::string user = collapse_and_cut(fragment.user_text, budget.half_limit);
  // Images are replaced before paths, so a session path used as an image target goes with its
  // image. Both replacements come before the cut; cutting first could leave half an image or path
  // that the patterns no longer match.
  const std::string assistant = collapse_and_cut(
      session_path_re().replace_all(markdown_image_re().replace_all(fragment.assistant_text, "[image]"), "@past_session_path"),
      budget.two_thirds_limit);
  if (user.empty() || assistant.empty()) return std::nullopt;
  return fmt::format("Session {} | {} | User: {} | Assistant: {}", title.empty() ? fragment.session_id : title,
                     format_overlay_timestamp(fragment.updated_at), user, assistant);
}

}  // namespace ostrel::memory
