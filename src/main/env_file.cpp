#include "main/env_file.hpp"

#include <cstdlib>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/log/log.hpp"

namespace ostrel::main {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_key_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_key_char(char c) { return is_key_start(c) || (c >= '0' && c <= '9') || c == '.'; }
bool is_name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

class Parser {
 public:
  Parser(std::string_view text, const EnvAssignmentSink& sink) : text_(text), sink_(sink) {}

  std::expected<void, std::string> run() {
    while (!at_end()) {
      line_start_ = pos_;
      skip_blanks();
      if (at_end()) break;
      if (peek() == '\n') {
        next_line();
        continue;
      }
      if (peek() == '#') {
        skip_to_line_end();
        continue;
      }
      auto result = assignment();
      if (!result) return result;
    }
    return {};
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void skip_blanks() {
    while (!at_end() && is_blank(peek())) ++pos_;
  }
  void skip_to_line_end() {
    while (!at_end() && peek() != '\n') ++pos_;
  }
  void next_line() {
    ++pos_;
    ++line_;
    line_start_ = pos_;
  }
  std::unexpected<std::string> fail(std::string_view reason) const {
    return std::unexpected(fmt::format("line {}, position {}: {}", line_, pos_ - line_start_ + 1, reason));
  }

  std::string key_token() {
    std::size_t start = pos_;
    if (at_end() || !is_key_start(peek())) return {};
    while (!at_end() && is_key_char(peek())) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  std::expected<void, std::string> assignment() {
    std::string key = key_token();
    if (key.empty()) return fail("expected a variable name");
    if (key == "export") {
      skip_blanks();
      if (!at_end() && peek() != '=') {
        key = key_token();
        if (key.empty()) return fail("expected a variable name after export");
        skip_blanks();
      }
    } else {
      skip_blanks();
    }
    if (at_end() || peek() != '=') return fail("expected '='");
    ++pos_;
    skip_blanks();
    std::string value;
    auto read = value_pieces(value);
    if (!read) return read;
    skip_blanks();
    if (!at_end() && peek() == '#') skip_to_line_end();
    if (!at_end() && peek() != '\n') return fail("unexpected text after the value");
    sink_.assign(key, value);
    return {};
  }

  std::expected<void, std::string> value_pieces(std::string& value) {
    // A number sign right after the equals sign (and blanks) starts a comment.
    if (!at_end() && peek() == '#') return {};
    while (!at_end() && !is_blank(peek()) && peek() != '\n') {
      char c = peek();
      if (c == '\'') {
        ++pos_;
        while (!at_end() && peek() != '\'') take_quoted(value);
        if (at_end()) return fail("single quote left open");
        ++pos_;
      } else if (c == '"') {
        ++pos_;
        while (!at_end() && peek() != '"') {
          if (peek() == '\\' || peek() == '$') {
            auto piece = special(value);
            if (!piece) return piece;
            continue;
          }
          take_quoted(value);
        }
        if (at_end()) return fail("double quote left open");
        ++pos_;
      } else if (c == '\\' || c == '$') {
        auto piece = special(value);
        if (!piece) return piece;
      } else {
        value.push_back(c);
        ++pos_;
      }
    }
    return {};
  }

  // One character inside quotes; a line feed there belongs to the value.
  void take_quoted(std::string& value) {
    char c = text_[pos_++];
    value.push_back(c);
    if (c == '\n') {
      ++line_;
      line_start_ = pos_;
    }
  }

  // A backslash escape or a substitution, unquoted or inside double quotes.
  std::expected<void, std::string> special(std::string& value) {
    if (peek() == '\\') {
      if (pos_ + 1 >= text_.size()) return fail("backslash at the end of the file");
      char next = text_[pos_ + 1];
      if (next == '\\' || next == '\'' || next == '"' || next == '$' || next == ' ') {
        value.push_back(next);
      } else if (next == 'n') {
        value.push_back('\n');
      } else {
        return fail(fmt::format("invalid escape '\\{}'", next));
      }
      pos_ += 2;
      return {};
    }
    ++pos_;  // the dollar sign
    std::string name;
    if (!at_end() && peek() == '{') {
      std::size_t close = text_.find('}', pos_ + 1);
      if (close == std::string_view::npos) return fail("'${' without a closing brace");
      name = std::string(text_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
    } else {
      while (!at_end() && is_name_char(peek())) name.push_back(text_[pos_++]);
      if (name.empty()) {
        value.push_back('$');
        return {};
      }
    }
    value += sink_.lookup(name).value_or("");
    return {};
  }

  std::string_view text_;
  const EnvAssignmentSink& sink_;
  std::size_t pos_ = 0;
  std::size_t line_start_ = 0;
  std::size_t line_ = 1;
};

}  // namespace

std::expected<void, std::string> apply_env_text(std::string_view text, const EnvAssignmentSink& sink) {
  return Parser(text, sink).run();
}

bool try_load_env_file(const std::filesystem::path& path, std::string_view label) {
  EnvAssignmentSink process_environment{
      [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (!value) return std::nullopt;
        return std::string(value);
      },
      [](const std::string& key, const std::string& value) { ::setenv(key.c_str(), value.c_str(), 1); }};
  auto text = infra::read_file_to_string(path);
  std::expected<void, std::string> outcome;
  if (!text) outcome = std::unexpected(text.error());
  else outcome = apply_env_text(*text, process_environment);
  if (outcome) return true;
  infra::log_event("WARN", "resource.init",
                   {{"status", fmt::format("env_skip:{}", label)},
                    {"service", "env"},
                    {"error_code", infra::truncate_value(outcome.error(), 120)}});
  return false;
}

}  // namespace ostrel::main
