/*
 * Turns a Fault, the record of one JSON value that could not be read, into an error message. Four
 * functions of the same signature word the same fault in different styles; a Wording holds a
 * pointer to one of them, so a record's form selects the style and the reader calls it blindly.
 * The reader fills in the fault first, including `key` for the styles that name the field and
 * `found` for the texts that print or inspect the value, because `found` is dereferenced without a
 * null check. A nested fault passes through unchanged in all four, as its text was already worded
 * by the inner record.
 */
#include "infra/records/record_form.hpp"

#include <fmt/core.h>

namespace ostrel::infra {

namespace {

using Want = Fault::Want;
using Kind = Fault::Kind;

std::string names_list(std::span<const std::string_view> names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) text += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
  return text;
}

// The name an enumeration fault is about: the string, or the single key of {"name": ...}.
std::string_view variant_name(const OrderedJson& found) {
  // The view points into the JSON value itself, so it must not outlive `found`.
  if (found.is_string()) return found.get_ref<const std::string&>();
  if (found.is_object() && found.size() == 1) return found.begin().key();
  return {};
}

std::string_view serde_words(const Fault& f) {
  // A field's own words win over the text derived from its type.
  if (!f.words.empty()) return f.words;
  switch (f.want) {
    case Want::string: return "a string";
    case Want::boolean: return "a boolean";
    case Want::integer: return "an integer";
    case Want::number: return "a number";
    case Want::array:
    case Want::list: return "a sequence";
    case Want::object:
    case Want::map: return "a map";
    default: return "a value";
  }
}

std::string unsigned_bits_words(const Fault& f) { return fmt::format("an unsigned {}-bit integer", f.bits); }

}  // namespace

std::string missing_field_text(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field_text(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string json_kind_text(const OrderedJson& value) {
  switch (value.type()) {
    case OrderedJson::value_t::null: return "null";
    case OrderedJson::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    // The JSON library stores signed and unsigned integers as separate types; both read as
    // "integer" here.
    case OrderedJson::value_t::number_integer:
    case OrderedJson::value_t::number_unsigned: return fmt::format("integer `{}`", json_dump(value));
    case OrderedJson::value_t::number_float: return fmt::format("floating point `{}`", json_dump(value));
    case OrderedJson::value_t::string: return "string " + json_dump(value);
    case OrderedJson::value_t::array: return "sequence";
    case OrderedJson::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type_text(const OrderedJson& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json_kind_text(found), expected);
}

// `length` is not always the array's size: read_streamed_array also passes the index of the first
// missing required field. If that is index 1 of 3 fields, the text says "invalid length 1" and "3
// elements".
std::string invalid_length_text(std::size_t length, std::string_view record_name, std::size_t fields) {
  return fmt::format("invalid length {}, expected struct {} with {} element{}", length, record_name, fields,
                     fields == 1 ? "" : "s");
}

std::string not_a_record_text(const RecordForm& form, const OrderedJson& found) {
  // The template is a run-time value, so fmt cannot check it at compile time: a malformed one, or
  // one with an unknown argument name, throws when the error is built. A template may leave out
  // any of the three arguments.
  return fmt::format(fmt::runtime(form.not_a_record), fmt::arg("name", form.name), fmt::arg("found", json_dump(found)),
                     fmt::arg("found_kind", json_kind_text(found)));
}

std::string too_many_elements_text(std::size_t length) {
  return fmt::format("invalid length {}, expected fewer elements in array", length);
}

std::string unknown_variant_text(std::string_view value, std::span<const std::string_view> names) {
  // The empty and short lists come first because the later branches index into `names`.
  if (names.empty()) return fmt::format("unknown variant `{}`, there are no variants", value);
  if (names.size() == 1) return fmt::format("unknown variant `{}`, expected `{}`", value, names[0]);
  if (names.size() == 2) return fmt::format("unknown variant `{}`, expected `{}` or `{}`", value, names[0], names[1]);
  return fmt::format("unknown variant `{}`, expected one of {}", value, names_list(names));
}

std::string serde_fault(const Fault& f) {
  switch (f.kind) {
    case Kind::nested: return f.text;
    case Kind::wrong_type: return invalid_type_text(*f.found, serde_words(f));
    case Kind::below_range:
    case Kind::above_range:
      // A -1 read into an unsigned field gives "invalid value: -1, expected an unsigned integer in
      // range".
      return fmt::format("invalid value: {}, expected {}", json_dump(*f.found),
                         f.is_signed ? "an integer in range" : "an unsigned integer in range");
    case Kind::unknown_variant: return unknown_variant_text(variant_name(*f.found), f.names);
    case Kind::not_a_variant:
      // The checks run from shape to size, so the last return has exactly one entry to look at.
      // There {"a": 1} is described by its value: "invalid type: integer `1`, expected unit
      // variant".
      if (!f.found->is_object()) return invalid_type_text(*f.found, fmt::format("enum {}", f.type_name));
      if (f.found->size() != 1) {
        return fmt::format("invalid length {}, expected map with a single key", f.found->size());
      }
      return invalid_type_text(f.found->begin().value(), "unit variant");
  }
  return f.text;
}

std::string field_fault(const Fault& f) {
  auto list_words = [](Want element) -> std::string_view {
    if (element == Want::string) return "a list of strings";
    if (element == Want::integer) return "a list of unsigned integers";
    return "a list";
  };
  auto words = [&]() -> std::string {
    if (!f.words.empty()) return std::string(f.words);
    // For a fault inside a list, `want` describes the element, yet the message names the whole
    // list; when the value is no list at all, the element type comes from `element` instead.
    if (f.in_element) return std::string(list_words(f.want));
    // With an 8-bit field, 300 is above range and names 8 bits, while -1 or a string names 64
    // bits.
    switch (f.want) {
      case Want::string: return "a string";
      case Want::boolean: return "a boolean";
      // Read as an unsigned 64-bit integer first, then narrowed.
      case Want::integer: return f.kind == Kind::above_range ? unsigned_bits_words(f) : "an unsigned 64-bit integer";
      case Want::number: return "a number";
      case Want::array: return "an array";
      case Want::list: return std::string(list_words(f.element));
      case Want::object:
      case Want::map: return "an object";
      default: return "a value";
    }
  };
  switch (f.kind) {
    case Kind::nested: return f.text;
    case Kind::wrong_type:
    case Kind::below_range:
    case Kind::above_range: return fmt::format("invalid type for field `{}`: expected {}", f.key, words());
    case Kind::unknown_variant:
      // {"name": value} is checked for its null before its name.
      if (!f.found->is_object() || f.found->begin().value().is_null()) {
        // Uses "one of" for any number of names, unlike unknown_variant_text.
        return fmt::format("unknown variant `{}`, expected one of {}", variant_name(*f.found), names_list(f.names));
      }
      [[fallthrough]];
    case Kind::not_a_variant: return "invalid type: expected a variant name";
  }
  return f.text;
}

std::string profile_fault(const Fault& f) {
  // Must precede the switch, which looks at `want` and would otherwise replace the nested record's
  // error.
  if (f.kind == Kind::nested) return f.text;
  // Chosen by expected type, not by fault kind, so a wrong type and an out-of-range integer share
  // one text: 300 in an 8-bit field `k` gives "invalid value for `k`: expected an unsigned 8-bit
  // integer, found 300".
  switch (f.want) {
    case Want::string:
    case Want::integer:
      return fmt::format("invalid value for `{}`: expected {}, found {}", f.key,
                         f.want == Want::string ? std::string("a string") : unsigned_bits_words(f), json_dump(*f.found));
    case Want::array:
    case Want::list: return fmt::format("invalid type for `{}`: expected an array", f.key);
    case Want::object: return fmt::format("invalid type for `{}`: expected an object", f.key);
    // Booleans, numbers, maps and enumerations end here, with a text that does not name the key.
    default: return serde_fault(f);
  }
}

std::string usage_fault(const Fault& f) {
  if (f.kind == Kind::nested) return f.text;
  // Integers state their width and ignore `words`; the other types go through serde_words, which
  // honours it.
  if (f.want == Want::integer) return fmt::format("invalid value for `{}`: expected {}", f.key, unsigned_bits_words(f));
  return fmt::format("invalid type for `{}`: expected {}", f.key, serde_words(f));
}

}  // namespace ostrel::infra
