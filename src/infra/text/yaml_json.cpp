/*
 * Walks a yaml-cpp node tree depth first and builds the matching JSON value, stopping at the first
 * thing JSON cannot hold. Each scalar is first given a kind, from its text when plain and from its
 * tag otherwise, and then converted by that kind. The string tests at the end use the same
 * classification, so they agree with what the conversion yields. Errors travel up as
 * `std::unexpected`, and yaml-cpp exceptions are turned into that form at the entry point.
 */
#include "infra/text/yaml_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "infra/text/regex.hpp"

namespace ostrel::infra {
namespace {


// Values written out once aliases are expanded: a few lines of anchors can
// otherwise stand for billions of values.
constexpr std::size_t kMaxValues = 100'000;

constexpr std::string_view kCoreTag = "tag:yaml.org,2002:";

enum class ScalarKind { null, boolean, integer, floating, string };

// yaml-cpp tags an untagged plain scalar "?" and a quoted one "!", which is how 12 and "12" are
// told apart.
bool is_plain(const YAML::Node& node) { return node.Tag() == "?"; }

ScalarKind plain_scalar_kind(std::string_view text) {
  // The empty last alternative makes an empty plain scalar null.
  static const infra::Regex null_form = infra::Regex::fixed("^(~|null|Null|NULL|)\\z");
  static const infra::Regex bool_form = infra::Regex::fixed("^(true|True|TRUE|false|False|FALSE)\\z");
  static const infra::Regex int_form = infra::Regex::fixed("^([-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+)\\z");
  static const infra::Regex float_form = infra::Regex::fixed(
      "^([-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN))\\z");
  if (null_form.search(text)) return ScalarKind::null;
  if (bool_form.search(text)) return ScalarKind::boolean;
  // Must come before the float test, whose pattern matches "12" as well.
  if (int_form.search(text)) return ScalarKind::integer;
  if (float_form.search(text)) return ScalarKind::floating;
  return ScalarKind::string;
}

ScalarKind scalar_kind(const YAML::Node& node) {
  if (is_plain(node)) return plain_scalar_kind(node.Scalar());
  std::string_view tag = node.Tag();
  // yaml-cpp expands `!!int` to the full "tag:yaml.org,2002:int". Such a tag sets the kind
  // whatever the text says, so `!!int abc` fails only later, when the number is read.
  if (!tag.starts_with(kCoreTag)) return ScalarKind::string;  // quoted ("!") or a tag of its own
  tag.remove_prefix(kCoreTag.size());
  if (tag == "null") return ScalarKind::null;
  if (tag == "bool") return ScalarKind::boolean;
  if (tag == "int") return ScalarKind::integer;
  if (tag == "float") return ScalarKind::floating;
  return ScalarKind::string;
}

std::expected<Json, std::string> float_value(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  // `std::from_chars` accepts no plus sign, so the sign comes off here and a minus is put back at
  // the end.
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.starts_with(".inf") || digits.starts_with(".Inf") || digits.starts_with(".INF") ||
      digits.starts_with(".nan") || digits.starts_with(".NaN") || digits.starts_with(".NAN"))
    return std::unexpected("the number " + text + " has no JSON form");
  double value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be used up and the result finite: "1e400" is out of range, and a tagged
  // `!!float inf` would otherwise parse as infinity.
  if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
    return std::unexpected("the number " + text + " has no JSON form");
  return Json(negative ? -value : value);
}

std::expected<Json, std::string> integer_value(const std::string& text) {
  std::string_view digits = text;
  int base = 10;
  if (digits.starts_with("0o") || digits.starts_with("0x")) {
    // "0o17" is read as "17" in base 8 and gives 15, while "017" stays decimal and gives 17.
    base = digits[1] == 'o' ? 8 : 16;
    digits.remove_prefix(2);
  } else if (digits.starts_with('+')) {
    digits.remove_prefix(1);
  }
  // Negative numbers need the signed type; the others use the unsigned one, which doubles the
  // range to 18446744073709551615.
  if (digits.starts_with('-')) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (error == std::errc() && end == digits.data() + digits.size()) return Json(value);
  } else {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (error == std::errc() && end == digits.data() + digits.size()) return Json(value);
  }
  // The fallback to a float reads decimal digits only, so an octal or hexadecimal number that does
  // not fit is an error.
  if (base != 10) return std::unexpected("the number " + text + " has no JSON form");
  return float_value(text);  // too large for a 64-bit integer
}

std::expected<Json, std::string> scalar_value(const YAML::Node& node) {
  const std::string& text = node.Scalar();
  switch (scalar_kind(node)) {
    case ScalarKind::null:
      return Json(nullptr);
    case ScalarKind::boolean:
      return Json(text.front() == 't' || text.front() == 'T');
    case ScalarKind::integer:
      return integer_value(text);
    case ScalarKind::floating:
      return float_value(text);
    case ScalarKind::string:
      break;
  }
  return Json(text);
}

struct YamlNodeConverter {
  std::size_t values = 0;

  std::expected<Json, std::string> convert(const YAML::Node& node, int depth) {
    if (depth > max_json_depth) return std::unexpected(infra::json_too_deep_error());
    // The count runs over the whole tree, and an aliased node counts again wherever it is used:
    // `{a: &x [1, 2], b: *x}` is 1 + 3 + 3 = 7 values.
    if (++values > kMaxValues) return std::unexpected("more than 100000 values once aliases are expanded");
    switch (node.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        return Json(nullptr);
      case YAML::NodeType::Scalar:
        return scalar_value(node);
      case YAML::NodeType::Sequence: {
        Json array = Json::array();
        for (const YAML::Node& item : node) {
          auto value = convert(item, depth + 1);
          if (!value) return value;
          array.push_back(std::move(*value));
        }
        return array;
      }
      case YAML::NodeType::Map: {
        Json object = Json::object();
        for (const auto& entry : node) {
          // A null key fails here too, as its node type is Null and not Scalar.
          if (!entry.first.IsScalar()) return std::unexpected("a mapping key is not a scalar");
          auto value = convert(entry.second, depth + 1);
          if (!value) return value;
          // Keys lose their kind, so 1 and "1" are the same member, and the later value replaces
          // the earlier one.
          object[entry.first.Scalar()] = std::move(*value);
        }
        return object;
      }
    }
    return Json(nullptr);
  }
};

}  // namespace

// "v1" gives true; "0x1F", "true" and the empty text give false, so those need quotes to stay
// strings.
bool is_plain_yaml_string(std::string_view text) { return plain_scalar_kind(text) == ScalarKind::string; }

bool is_yaml_string(const YAML::Node& node) {
  return node.IsScalar() && scalar_kind(node) == ScalarKind::string;
}

std::expected<Json, std::string> yaml_to_json(const YAML::Node& node) {
  try {
    // A new converter for each call starts the value count at zero.
    return YamlNodeConverter{}.convert(node, 0);
  } catch (const YAML::Exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace ostrel::infra
