/*
 * Builds the journal's lines and replays them over a state parsed from the base file. Each of the
 * three builders returns one newline-ended JSON line as text; writing it to disk is left to the
 * caller. Replay walks the journal in order, appending or erasing path handle records until the
 * text ends or a line cannot be used. It reports no failure, and changes applied before the stop
 * stay in the state.
 */
#include "runtime/session_runtime_journal.hpp"

#include <algorithm>

#include "infra/files/atomic_file.hpp"
#include "infra/hashing.hpp"
#include "infra/records/record.hpp"
#include "infra/files/session_record_names.hpp"

namespace ostrel::runtime {

static_assert(infra::is_session_record_name(kSessionRuntimeJournalFileName),
              "a session record missing from the read-only list");

using infra::OrderedJson;

namespace {

// The newline marks the line as complete; replay ignores a last line without one.
std::string line_of(const OrderedJson& value) { return infra::json_dump(value) + "\n"; }

}  // namespace

std::string session_runtime_journal_header(std::string_view base_text) {
  OrderedJson header = OrderedJson::object();
  header["base_sha256"] = infra::sha256_hex(base_text);
  return line_of(header);
}

std::string session_runtime_journal_set_line(const PersistedPathHandleRecord& record) {
  OrderedJson line = OrderedJson::object();
  line["set"] = infra::write_json(record);
  return line_of(line);
}

std::string session_runtime_journal_remove_line(std::string_view handle) {
  OrderedJson line = OrderedJson::object();
  line["remove"] = std::string(handle);
  return line_of(line);
}

void apply_session_runtime_journal(const std::filesystem::path& journal_path, std::string_view base_text,
                                   SessionRuntimeState& state) {
  auto text = infra::read_file_bytes(journal_path);
  if (!text) return;
  std::string_view rest = *text;
  bool first = true;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    if (end == std::string_view::npos) return;  // the torn end of an append
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    auto json = infra::ordered_json_parse(line);
    if (!json || !json->is_object()) return;
    if (first) {
      const auto named = json->find("base_sha256");
      if (named == json->end() || !named->is_string() || *named != infra::sha256_hex(base_text)) return;
      first = false;
      continue;
    }
    if (const auto set = json->find("set"); set != json->end()) {
      auto record = infra::read_json<PersistedPathHandleRecord>(*set);
      if (!record) return;
      // Appended even if the handle is already present, since list order decides which record
      // survives the cleaning.
      state.persisted_path_handles.push_back(std::move(*record));
    } else if (const auto removed = json->find("remove"); removed != json->end() && removed->is_string()) {
      const std::string& handle = removed->get_ref<const std::string&>();
      // Erases the base's record and any set earlier in the journal; a later set line can add the
      // handle again.
      std::erase_if(state.persisted_path_handles, [&](const auto& record) { return record.handle == handle; });
    } else {
      return;
    }
  }
}

}  // namespace ostrel::runtime
