#pragma once
// TypeScript declarations of records, from the same describe() the reader and
// the writer visit, so the interface's copy of the records it reads cannot
// drift (docs/interface-types.md). A declaration says what the writer
// produces, key by key:
//
//   required, defaulted   key: T          (a std::optional: key: T | null)
//   optional              key?: T         for a std::optional or a std::vector (left out when absent or empty),
//                         key: T          for any other type (always written)
//   nullable              key: T | null   for a std::optional or a std::vector,
//                         key: T          for any other type
//   whole_object          [key: string]: JsonValue
//
// Types: text and paths `string`, booleans `boolean`, numbers `number`, JSON
// values `JsonValue` (declared first, as `unknown`), std::vector<T> `T[]`,
// std::map<std::string, T> `Record<string, T>`, an enumeration the union of
// its spellings under its type name, a record an interface under its form's
// name, declared after the records and enumerations it names. A codec of
// its own names its type in `static constexpr std::string_view typescript`,
// or the record it reads through as `record`; any other field type or codec
// fails to compile. Older keys are left out: the writer never writes them.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "infra/records/declared_names.hpp"
#include "infra/records/field_types.hpp"

namespace ostrel::infra {

// A single-quoted TypeScript string.
std::string typescript_literal(std::string_view text);

class TypeScriptDeclarations {
 public:
  // Declares the record, and every record and enumeration it names.
  template <DescribedRecord T>
  void add() {
    (void)record_type<T>();
  }

  // `JsonValue`, then the declarations in the order they were met, each
  // after a blank line; the error when two types were declared under one name.
  std::expected<std::string, std::string> text() const;

 private:
  enum class Presence { written, left_out_when_absent, null_when_absent };

  // One address per C++ type: tells two types of one name apart.
  template <class T>
  static constexpr char type_tag = 0;

  // Visits one record's fields; each becomes a line of its interface.
  class Fields {
   public:
    explicit Fields(TypeScriptDeclarations& all) : all_(all) {}

    template <class T, class C = ValueCodec>
    void required(Key key, const T&, const C& = {}) { field<T, C>(key, Presence::written); }
    template <class T, class C = ValueCodec>
    void defaulted(Key key, const T&, const C& = {}) { field<T, C>(key, Presence::written); }
    template <class T, class C = ValueCodec>
    void optional(Key key, const T&, const C& = {}) { field<T, C>(key, Presence::left_out_when_absent); }
    template <class T, class C = ValueCodec>
    void nullable(Key key, const T&, const C& = {}) { field<T, C>(key, Presence::null_when_absent); }
    void whole_object(const OrderedJson&) { lines_ += "  [key: string]: JsonValue;\n"; }

    const std::string& lines() const { return lines_; }

   private:
    template <class T, class C>
    void field(Key key, Presence presence) {
      constexpr bool may_be_absent = record_detail::is_optional<T> || record_detail::is_vector<T>;
      if (presence == Presence::written || !may_be_absent) {
        add_line(key.name, false, all_.coded_type<T, C>());
      } else if (presence == Presence::left_out_when_absent) {
        add_line(key.name, true, all_.present_type<T, C>());
      } else {
        add_line(key.name, false, union_with_null(all_.present_type<T, C>()));
      }
    }
    void add_line(std::string_view key, bool may_be_left_out, const std::string& type);

    TypeScriptDeclarations& all_;
    std::string lines_;
  };

  // A written value that is present: a std::optional's value (codecs are
  // handed the value inside), a list as it is.
  template <class T, class C>
  std::string present_type() {
    if constexpr (record_detail::is_optional<T>) {
      return coded_type<typename T::value_type, C>();
    } else {
      return coded_type<T, C>();
    }
  }

  template <class T, class C>
  std::string coded_type() {
    if constexpr (requires { C::typescript; }) {
      return std::string(C::typescript);
    } else if constexpr (requires { typename C::record; }) {
      return record_type<typename C::record>();
    } else {
      static_assert(std::is_same_v<C, ValueCodec> || std::is_same_v<C, Worded>,
                    "a field's codec of its own names its TypeScript type in `typescript`");
      return value_type<T>();
    }
  }

  template <class T>
  std::string value_type() {
    using namespace record_detail;
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::filesystem::path>) {
      return "string";
    } else if constexpr (std::is_same_v<T, bool>) {
      return "boolean";
    } else if constexpr (std::is_integral_v<T> || std::is_floating_point_v<T>) {
      return "number";
    } else if constexpr (std::is_same_v<T, OrderedJson> || std::is_same_v<T, Json>) {
      return "JsonValue";
    } else if constexpr (is_optional<T>) {
      return union_with_null(value_type<typename T::value_type>());
    } else if constexpr (is_vector<T>) {
      return array_of(value_type<typename T::value_type>());
    } else if constexpr (is_string_map<T>) {
      return "Record<string, " + value_type<typename T::mapped_type>() + ">";
    } else if constexpr (SpelledEnum<T>) {
      return enum_type<T>();
    } else if constexpr (DescribedRecord<T>) {
      return record_type<T>();
    } else {
      static_assert(sizeof(T) == 0, "no TypeScript type for this field type; give the field a codec that names one");
    }
  }

  template <DescribedRecord T>
  std::string record_type() {
    std::string name(T::form.name);
    Fields fields(*this);
    if (describe_under_new_name<T>(names_, &type_tag<T>, fields))
      declare("export interface " + name + " {\n" + fields.lines() + "}\n");
    return name;
  }

  template <SpelledEnum E>
  std::string enum_type() {
    std::string name(EnumSpelling<E>::type_name);
    if (names_.claim(name, &type_tag<E>)) declare(enum_declaration(name, EnumSpelling<E>::names));
    return name;
  }

  void declare(std::string declaration);

  static std::string union_with_null(const std::string& type);
  static std::string array_of(const std::string& element);
  static std::string enum_declaration(const std::string& name, std::span<const std::string_view> spellings);

  DeclaredNames names_{"types"};
  std::vector<std::string> declarations_;
};

}  // namespace ostrel::infra
