#include "tools/python/python_import_repair.hpp"

#include <array>

#include "runtime/python_package_registry/python_package_registry.hpp"

namespace ostrel::tools {
namespace {

constexpr std::array<std::string_view, 2> missing_module_phrases = {"ModuleNotFoundError: No module named ",
                                                                    "ImportError: No module named "};

bool import_name_char(char c) {
  return c == '.' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool leading_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// The name after the phrase: quoted up to the same quote (or the line's end),
// or the run of name characters.
std::optional<std::string_view> candidate_after(std::string_view rest) {
  while (!rest.empty() && leading_space(rest.front())) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  const char first = rest.front();
  if (first == '"' || first == '\'') {
    std::string_view inner = rest.substr(1);
    return inner.substr(0, inner.find(first));
  }
  if (!import_name_char(first)) return std::nullopt;
  std::size_t end = 0;
  while (end < rest.size() && import_name_char(rest[end])) ++end;
  return rest.substr(0, end);
}

}  // namespace

bool valid_python_import_name(std::string_view text) {
  if (text.empty()) return false;
  std::size_t segment = 0;
  for (char c : text) {
    if (c == '.') {
      if (segment == 0) return false;
      segment = 0;
    } else if (import_name_char(c)) {
      ++segment;
    } else {
      return false;
    }
  }
  return segment > 0;
}

std::optional<std::string> find_missing_python_import(std::string_view runtime_env_kind, std::string_view stderr_full) {
  if (runtime_env_kind != "skill_system_python" && runtime_env_kind != "workspace_system_python") return std::nullopt;
  while (!stderr_full.empty()) {
    std::size_t end = stderr_full.find('\n');
    std::string_view line = stderr_full.substr(0, end);
    stderr_full = end == std::string_view::npos ? std::string_view() : stderr_full.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    for (std::string_view phrase : missing_module_phrases) {
      std::size_t at = line.find(phrase);
      if (at == std::string_view::npos) continue;
      auto candidate = candidate_after(line.substr(at + phrase.size()));
      if (candidate && valid_python_import_name(*candidate)) return std::string(*candidate);
    }
  }
  return std::nullopt;
}

std::optional<std::string> missing_import_package(std::string_view import_name) {
  auto registry = runtime::load_import_alias_registry();
  if (!registry) return std::nullopt;
  return runtime::resolve_missing_import_package(import_name, *registry);
}

}  // namespace ostrel::tools
