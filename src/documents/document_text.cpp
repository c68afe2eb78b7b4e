#include "documents/document_text.hpp"

#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::documents::document_text {

namespace {

std::optional<std::string> usable_text(const infra::Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string_view trimmed = infra::trim_whitespace(value.get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::string normalize_text(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out.push_back(text[i]);
      continue;
    }
    out.push_back('\n');
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

std::string structured_document_error(std::string_view path, std::string_view type, std::string_view error_code,
                                      std::string_view message, std::string_view extraction_mode,
                                      const std::optional<std::string>& reason, bool cache_hit) {
  const infra::Json error{
      {"cache_hit", cache_hit},
      {"content_kind", "document"},
      {"error", message},
      {"error_code", error_code},
      {"extraction_mode", extraction_mode},
      {"extraction_status", "failed"},
      {"normalized", false},
      {"original_type", type},
      {"path", infra::utf8_sanitize(path)},
      {"reason", reason ? infra::Json(*reason) : infra::Json(nullptr)},
      {"retryable", false},
      {"suggestion", "Report the local document extraction failure directly. Do not replace it with public web search."},
  };
  return infra::json_dump(error);
}

std::string summarize_document_error(std::string_view error) {
  const std::string trimmed(infra::trim_whitespace(error));
  auto parsed = infra::json_parse(trimmed);
  if (!parsed || !parsed->is_object()) return trimmed;
  const auto code = parsed->contains("error_code") ? usable_text((*parsed)["error_code"]) : std::nullopt;
  std::optional<std::string> message;
  if (parsed->contains("error")) {
    message = usable_text((*parsed)["error"]);
  } else if (parsed->contains("message")) {
    message = usable_text((*parsed)["message"]);
  }
  return code.value_or("DOCUMENT_ERROR") + ": " + message.value_or(trimmed);
}

}  // namespace ostrel::documents::document_text
