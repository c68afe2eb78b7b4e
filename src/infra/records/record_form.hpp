#pragma once
// What a record declares about itself besides its fields (see record.hpp):
// its name, how it words a value it cannot read, whether it also reads the
// positional form and whether it refuses a declared key given twice. Also the
// faults found while reading one value, and every error text of the readers.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "infra/text/json.hpp"

namespace ostrel::infra {

// A value that could not be read, before its record words it.
struct Fault {
  enum class Kind {
    wrong_type,       // `found` is not of the JSON type the field accepts
    below_range,      // `found` is an integer below what the field's type holds (a negative unsigned)
    above_range,      // `found` is an integer above what the field's type holds
    unknown_variant,  // `found` names no spelling of the enumeration
    not_a_variant,    // `found` is neither a spelling nor {"spelling": null}
    nested,           // a nested record failed; `text` is its own error
  };
  // What the value should have been.
  enum class Want { string, boolean, integer, number, array, object, list, map, variant, other };

  Kind kind = Kind::nested;
  Want want = Want::other;
  Want element = Want::other;     // wrong_type of a list: what each element should be
  bool in_element = false;        // the fault is in one element of a list or map
  const OrderedJson* found = nullptr;
  int bits = 0;                   // integers: the width of the field's type
  bool is_signed = false;
  std::string_view type_name;     // enumerations: the type and its spellings
  std::span<const std::string_view> names;
  std::string_view words;         // a field's own name for what it accepts
  std::string_view key;           // the field's key, set by the record reader
  std::string text;               // nested: the nested record's error
};

// How a record words the faults of its values.
struct Wording {
  std::string (*fault)(const Fault&);
  bool missing_fields_last = false;     // a bad value is reported before a missing field
  bool nested_errors_name_key = false;  // "key: <error of the nested record>"
};

// The texts of the JSON reader the IPC payloads follow ("invalid type: integer
// `7`, expected a string"); the default, and the one for new records.
std::string serde_fault(const Fault& fault);
// Texts naming the field ("invalid type for field `k`: expected a string"):
// the session store's files.
std::string field_fault(const Fault& fault);
// The remote configuration document and the request counters file:
// "invalid value for `k`: expected ..., found v" / "invalid type for `k`: expected ...".
std::string profile_fault(const Fault& fault);
std::string usage_fault(const Fault& fault);

inline constexpr Wording serde_wording{serde_fault, true, false};
inline constexpr Wording field_wording{field_fault, false, false};
inline constexpr Wording profile_wording{profile_fault, false, true};
inline constexpr Wording usage_wording{usage_fault, false, false};

struct RecordForm {
  std::string_view name;  // names the record in "struct {name}" texts
  Wording wording = serde_wording;
  // The error when the value is no object (nor, in positional form, an
  // array). {name}: the record's name; {found}: the value as JSON;
  // {found_kind}: the value as the serde texts describe it.
  std::string_view not_a_record = "invalid type: {found_kind}, expected struct {name}";
  bool positional = false;          // also read from an array of the field values
  // Positional: the array may stop before fields that are not required, which
  // then read as absent; a missing required field names its position, and a
  // longer array fails with "expected fewer elements in array".
  bool short_arrays = false;
  bool refuses_duplicates = false;  // read from text, a declared key given twice fails
  // Read from text one key at a time (record_stream.hpp): the first fault in
  // the text ends the read and every error ends in " at line L column C".
  bool streams_text = false;
};

// The rules of records stored in files and read back: keys in any order,
// unknown keys skipped, a declared key given twice fails, the array form may
// stop early, errors from text carry their position.
constexpr RecordForm stored_record_form(std::string_view name) {
  return RecordForm{.name = name, .positional = true, .short_arrays = true, .refuses_duplicates = true,
                    .streams_text = true};
}

// A field's key, and an older key it is also read under.
struct Key {
  Key(const char* key) : name(key) {}
  Key(std::string_view key, std::string_view older_key = {}) : name(key), alias(older_key) {}
  std::string_view name;
  std::string_view alias;
};

// An enumeration read and written as one of its spellings. Each enumeration
// specialises this with its type name and its spellings in declaration order.
template <class E>
struct EnumSpelling;

template <class E>
concept SpelledEnum = std::is_enum_v<E> && requires {
  { EnumSpelling<E>::type_name } -> std::convertible_to<std::string_view>;
  EnumSpelling<E>::names.size();
};

template <SpelledEnum E>
std::string_view enum_name(E value) {
  return EnumSpelling<E>::names[static_cast<std::size_t>(value)];
}

// The texts every wording shares.
std::string missing_field_text(std::string_view key);
std::string duplicate_field_text(std::string_view key);
// "null", "boolean `true`", "integer `7`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string json_kind_text(const OrderedJson& value);
// "invalid type: <json_kind_text>, expected <expected>".
std::string invalid_type_text(const OrderedJson& found, std::string_view expected);
// "invalid length 1, expected struct Name with 2 elements".
std::string invalid_length_text(std::size_t length, std::string_view record_name, std::size_t fields);
// The record's error for a value that is no record (its `not_a_record` text).
std::string not_a_record_text(const RecordForm& form, const OrderedJson& found);
// "invalid length 3, expected fewer elements in array".
std::string too_many_elements_text(std::size_t length);
// "unknown variant `x`, expected `a`" / "... `a` or `b`" / "... one of `a`, `b`, `c`".
std::string unknown_variant_text(std::string_view value, std::span<const std::string_view> names);

}  // namespace ostrel::infra
