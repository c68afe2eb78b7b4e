/*
 * Builds the text of TypeScript declarations from type strings that the header's templates work
 * out. Fields::add_line gathers the body of one interface, declare() stores each finished
 * declaration, and text() joins them in stored order unless names_ holds an error.
 */
#include "infra/records/record_typescript.hpp"

namespace ostrel::infra {

namespace {

bool is_typescript_identifier(std::string_view key) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; };
  if (key.empty() || !letter(key.front())) return false;
  for (char c : key) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

}  // namespace

std::string typescript_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // The quote and the backslash would end or change the literal, so each gets a backslash: it's
    // becomes 'it\'s'.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

void TypeScriptDeclarations::Fields::add_line(std::string_view key, bool may_be_left_out, const std::string& type) {
  lines_ += "  ";
  // A key such as max-size is not an identifier and must be quoted; maxSize stays bare.
  lines_ += is_typescript_identifier(key) ? std::string(key) : typescript_literal(key);
  lines_ += may_be_left_out ? "?: " : ": ";
  lines_ += type;
  lines_ += ";\n";
}

void TypeScriptDeclarations::declare(std::string declaration) { declarations_.push_back(std::move(declaration)); }

std::string TypeScriptDeclarations::union_with_null(const std::string& type) { return type + " | null"; }

std::string TypeScriptDeclarations::array_of(const std::string& element) {
  // [] binds tighter than |, so string | null must become (string | null)[]; without the
  // parentheses it would mean a string or an array of nulls.
  return element.find(" | ") == std::string::npos ? element + "[]" : "(" + element + ")[]";
}

std::string TypeScriptDeclarations::enum_declaration(const std::string& name,
                                                     std::span<const std::string_view> spellings) {
  std::string text = "export type " + name + " =";
  // A union without members is never; the loop alone would leave nothing after the equals sign.
  if (spellings.empty()) return text + " never;\n";
  for (std::size_t i = 0; i < spellings.size(); ++i) text += (i == 0 ? " " : " | ") + typescript_literal(spellings[i]);
  return text + ";\n";
}

std::expected<std::string, std::string> TypeScriptDeclarations::text() const {
  if (!names_.error().empty()) return std::unexpected(names_.error());
  std::string text = "/** A JSON value the core passes through as it came. */\nexport type JsonValue = unknown;\n";
  for (const auto& declaration : declarations_) text += "\n" + declaration;
  return text;
}

}  // namespace ostrel::infra
