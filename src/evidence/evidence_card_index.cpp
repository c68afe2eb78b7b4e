/*
 * Writes a request's evidence cards as JSON lines into a file below the session folder. The path
 * comes from the request id, each card is turned into one line, and the joined text is handed over
 * in a single atomic write.
 */
#include "evidence/evidence_card_index.hpp"

#include <system_error>

#include "infra/files/user_data_paths.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "infra/text/shared_text.hpp"

namespace ostrel::evidence {

namespace fs = std::filesystem;

fs::path evidence_card_index_path(const fs::path& session_dir, std::string_view request_id) {
  return session_dir / "source_index" / infra::sanitize_path_segment(request_id) / "evidence_cards.jsonl";
}

std::string evidence_card_index_line(const EvidenceCard& card, std::uint32_t step) {
  // Through the sorted value tree, so the keys of the card and of its nested
  // support come out in byte order.
  const infra::Json line{{"card", infra::Json(infra::write_json(card))}, {"step", step}};
  return infra::json_dump(line);
}

// Because the file is replaced, a second call for the same request drops the earlier lines;
// callers pass the full set of cards. One step number is written on every line.
std::expected<void, std::string> persist_evidence_cards(const runtime::SessionState& session,
                                                        std::string_view request_id, std::uint32_t step,
                                                        const std::vector<EvidenceCard>& cards) {
  // Returns before the folder is made, so an index already on disk stays as it was.
  if (cards.empty()) return {};
  const fs::path file = evidence_card_index_path(session.session_dir, request_id);
  // The folder must exist before the write below.
  if (auto made = infra::ensure_dir(file.parent_path()); !made)
    return std::unexpected("Failed to create evidence dir: " + made.error());
  std::string contents;
  for (const EvidenceCard& card : cards) {
    contents += evidence_card_index_line(card, step);
    contents += '\n';
  }
  if (auto written = infra::write_file_atomic(file, contents); !written)
    return std::unexpected("Failed to open evidence index: " + written.error());
  return {};
}

}  // namespace ostrel::evidence
