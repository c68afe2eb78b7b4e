/*
 * Turns each kind of bundle content into one callback that emits text in pieces, then passes that
 * callback to the file writer. The callbacks for text, JSON values and rows hold references or
 * pointers into the content or the result behind it, so both must stay alive until the write
 * returns.
 */
#include "tools/followup_bundle/bundle_file_content.hpp"

#include "infra/files/user_data_paths.hpp"
#include "infra/text/streamed_dump.hpp"

namespace ostrel::tools::tool_followup_bundle {
namespace {

namespace fs = std::filesystem;
using infra::Json;

}  // namespace

std::expected<void, std::string> write_bundle_file(const fs::path& path, const BundleFileContent& content) {
  if (auto folder = infra::ensure_dir(path.parent_path()); !folder) return std::unexpected(folder.error());
  const auto text_of = [](const std::string& text) { return [&text](const infra::PutPiece& put) { put(text); }; };
  const auto value_of = [](const Json& value) {
    return [&value](const infra::PutPiece& put) { infra::dump_json_in_pieces(value, 2, put); };
  };
  infra::FilePieces pieces;
  if (const auto* given = std::get_if<infra::FilePieces>(&content)) {
    pieces = *given;
  } else if (const auto* plain = std::get_if<std::string>(&content)) {
    pieces = text_of(*plain);
  } else if (const auto* value = std::get_if<Json>(&content)) {
    pieces = value_of(*value);
  } else if (const auto* in_place = std::get_if<BundleValue>(&content)) {
    // A string goes out as its raw text, without quotes or escapes; any other value is dumped with
    // an indent of 2.
    pieces = in_place->value->is_string() ? infra::FilePieces(text_of(in_place->value->get_ref<const std::string&>()))
                                          : infra::FilePieces(value_of(*in_place->value));
  } else {
    pieces = [rows = std::get<BundleRows>(content).rows](const infra::PutPiece& put) {
      bool first = true;
      for (const auto& row : *rows) {
        // The line feed goes before every row but the first, so an empty array gives an empty
        // file.
        if (!first && !put("\n")) return;
        first = false;
        bool more = true;
        // The refusal is kept in `more`, since the row loop must also stop once `put` answers
        // false.
        infra::dump_json_in_pieces(row, -1, [&](std::string_view piece) { return more = put(piece); });
        if (!more) return;
      }
    };
  }
  return infra::write_file_in_place(path, pieces, bundle_file_mode);
}

}  // namespace ostrel::tools::tool_followup_bundle
