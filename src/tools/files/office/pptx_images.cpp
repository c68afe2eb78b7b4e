/*
 * Stores a presentation's pictures in a session folder and points the Markdown links of its text
 * there. The folder is derived from the presentation's path, so repeated calls for one path share
 * it and yield the same handle. That handle is what the link rewriting puts before each bare file
 * name, which works because pictures are stored under the names the Markdown uses.
 */
#include "tools/files/office/pptx_images.hpp"

#include <system_error>

#include <fmt/core.h>

#include "infra/files/user_data_paths.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/hashing.hpp"
#include "infra/text/utf8.hpp"
#include "tools/files/io_error_text.hpp"

namespace ostrel::tools {

namespace fs = std::filesystem;

std::expected<std::optional<std::string>, std::string> write_pptx_images_to_session(
    const fs::path& presentation, const fs::path& session_dir, const std::vector<PptxImage>& images) {
  if (images.empty()) return std::nullopt;
  // The key depends on the path alone, not on the file's contents.
  const std::string key = infra::fnv1a64_hex(infra::utf8_sanitize(presentation.native()));
  const fs::path folder = session_dir / "pptx_images" / key;
  if (auto made = infra::ensure_dir(folder); !made) return std::unexpected("pptx_image_dir_failed: " + made.error());
  std::error_code error;
  // The explicit length 3 in the check below keeps the NUL character in the set of refused
  // characters; a plain literal would end before it.
  for (const PptxImage& image : images) {
    // A name is one plain file name; anything else could leave the folder.
    if (image.name.empty() || image.name == "." || image.name == ".." ||
        image.name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
      continue;
    }
    const fs::path target = folder / image.name;
    // symlink_status does not follow links, so even a dangling link counts as present and is left
    // alone.
    if (fs::exists(fs::symlink_status(target, error))) continue;
    if (auto written = infra::write_file_atomic(target, image.bytes); !written) {
      return std::unexpected("pptx_image_write_failed: " + written.error());
    }
  }
  return "@session/pptx_images/" + key;
}

std::expected<std::optional<std::string>, std::string> extract_pptx_images_to_session(const fs::path& presentation,
                                                                                     const fs::path& session_dir) {
  auto document = parse_pptx(presentation);
  if (!document) return std::unexpected("pptx_image_parse_failed: " + document.error());
  return write_pptx_images_to_session(presentation, session_dir, document->images);
}

void rewrite_result_pptx_image_refs(infra::Json& result, std::string_view handle) {
  if (!result.is_object()) return;
  auto content = result.find("content");
  if (content == result.end() || !content->is_string()) return;
  // `text` refers to the string inside `result`, so the new text is built apart and assigned after
  // the last read.
  const std::string& text = content->get_ref<const std::string&>();
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = text.find("](", pos);
    if (open == std::string::npos) break;
    out.append(text, pos, open + 2 - pos);
    const std::size_t close = text.find(')', open + 2);
    if (close == std::string::npos) {
      // The "](" is already copied; moving past it keeps the final append from writing it twice.
      pos = open + 2;
      break;
    }
    const std::string_view target(text.data() + open + 2, close - open - 2);
    // With handle "@session/pptx_images/k", "image1.png" becomes
    // "@session/pptx_images/k/image1.png". The result contains "/", so a second pass leaves it
    // unchanged.
    if (!target.empty() && target.find('/') == std::string_view::npos && !target.starts_with("http")) {
      out += fmt::format("{}/{}", handle, target);
    } else {
      out += target;
    }
    out += ')';
    pos = close + 1;
  }
  out.append(text, pos);
  *content = std::move(out);
}

}  // namespace ostrel::tools
