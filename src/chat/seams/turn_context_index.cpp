/*
 * Reads the session's turn context index from its folder and tells whether it holds records or key
 * references. The file is read anew on each load, with nothing cached here.
 */
#include "chat/seams/turn_context_index.hpp"

#include "chat/seams/context_packs.hpp"
#include "infra/files/atomic_file.hpp"

namespace ostrel::chat {

namespace {

// A key that is missing, holds something other than an array, or holds an empty array counts as
// listing nothing.
bool lists_any(const infra::Json& index, std::string_view key) {
  auto it = index.find(key);
  return it != index.end() && it->is_array() && !it->empty();
}

}  // namespace

std::optional<infra::Json> load_turn_context_index(const runtime::SessionState& session) {
  auto text = infra::read_file_bytes(session.session_dir / turn_context_index_file_name);
  if (!text) return std::nullopt;
  auto json = infra::json_parse(*text);
  // Valid JSON that is not an object is treated like a missing file, so callers get an object or
  // nothing.
  if (!json || !json->is_object()) return std::nullopt;
  return json;
}

bool turn_context_index_has_records(const infra::Json& index) { return lists_any(index, "records"); }
bool turn_context_index_has_summaries(const infra::Json& index) { return lists_any(index, "key_refs"); }

}  // namespace ostrel::chat
