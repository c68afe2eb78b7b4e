#pragma once
// Run-time checks of records for the interface: zod schemas from the same
// describe() the TypeScript declarations come from (record_typescript.hpp,
// docs/interface-types.md), for the answers the interface checks before it
// shows them. A schema accepts what the writer produces, key by key:
//
//   required              T                     (a std::optional: T or null)
//   defaulted             T, or left out        read as the field's default, as the core's reader reads it
//   optional              T, or left out        for a std::optional or a std::vector;
//                                               null is read as left out, as the core's reader reads it
//                         T, null or left out   for any other type (always written); null and
//                                               left out read as the field's default, as the core's reader reads them
//   nullable              T or null             for a std::optional or a std::vector; left out
//                                               reads as null, as the core's reader reads it
//                         T                     for any other type
//
// A field's default is the value a record made with `{}` holds, as the
// writer writes it.
//
// Types: text and paths `z.string()`, booleans `z.boolean()`, unsigned
// integers `count`, signed ones `integer`, other numbers `z.number()`, JSON
// values `z.unknown()`, lists `z.array`, maps `z.record`, an enumeration
// `z.enum` of its spellings, a record the schema declared for it before (its
// form's name and "Schema"), typed as its TypeScript declaration. A codec of
// its own spells its schema in `static constexpr std::string_view zod`, or
// names the record it reads through as `record`. A record that keeps its
// whole object (`whole_object`) has no schema: it fails to compile. A field
// that names a record still being declared (a record that holds itself, such
// as a tree's node) is a getter, read only when a value is checked. Each
// record's schema is built when it first checks a value (`z.lazy`).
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

class ZodSchemas {
 public:
  // Declares the record's schema after those of the records it names.
  template <DescribedRecord T>
  void add() {
    (void)record_schema<T>();
  }

  // The imports, the shared parts, then the schemas in the order they were met;
  // `types_module` is the module of the records' TypeScript declarations.
  std::expected<std::string, std::string> text(std::string_view types_module) const;

 private:
  template <class T>
  static constexpr char type_tag = 0;

  class Fields {
   public:
    explicit Fields(ZodSchemas& all) : all_(all) {}

    template <class T, class C = ValueCodec>
    void required(Key key, const T&, const C& = {}) { add_line(key.name, all_.coded<T, C>()); }
    template <class T, class C = ValueCodec>
    void defaulted(Key key, const T& value, const C& codec = {}) {
      add_line(key.name, "z._default(" + all_.coded<T, C>() + ", " + default_text(codec.write(value)) + ")");
    }
    template <class T, class C = ValueCodec>
    void optional(Key key, const T& value, const C& codec = {}) {
      if constexpr (may_be_absent<T>) {
        add_line(key.name, "leftOut(" + all_.present<T, C>() + ")");
      } else {
        add_line(key.name, "orDefault(" + all_.coded<T, C>() + ", " + default_text(codec.write(value)) + ")");
      }
    }
    template <class T, class C = ValueCodec>
    void nullable(Key key, const T&, const C& = {}) {
      add_line(key.name, may_be_absent<T> ? "nullWhenLeftOut(" + all_.present<T, C>() + ")" : all_.coded<T, C>());
    }

    const std::string& lines() const { return lines_; }

   private:
    template <class T>
    static constexpr bool may_be_absent = record_detail::is_optional<T> || record_detail::is_vector<T>;
    void add_line(std::string_view key, const std::string& schema);
    bool names_open_record(const std::string& schema) const;
    // The written default as a TypeScript literal.
    static std::string default_text(const OrderedJson& value);

    ZodSchemas& all_;
    std::string lines_;
  };

  // The schema of a present value: a std::optional's value, a list as it is.
  template <class T, class C>
  std::string present() {
    if constexpr (record_detail::is_optional<T>) {
      return coded<typename T::value_type, C>();
    } else {
      return coded<T, C>();
    }
  }

  template <class T, class C>
  std::string coded() {
    if constexpr (requires { C::zod; }) {
      return std::string(C::zod);
    } else if constexpr (requires { typename C::record; }) {
      return record_schema<typename C::record>();
    } else {
      static_assert(std::is_same_v<C, ValueCodec> || std::is_same_v<C, Worded>,
                    "a field's codec of its own spells its schema in `zod`");
      return value<T>();
    }
  }

  template <class T>
  std::string value() {
    using namespace record_detail;
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::filesystem::path>) {
      return "z.string()";
    } else if constexpr (std::is_same_v<T, bool>) {
      return "z.boolean()";
    } else if constexpr (std::is_integral_v<T>) {
      return std::is_unsigned_v<T> ? "count" : "integer";
    } else if constexpr (std::is_floating_point_v<T>) {
      return "z.number()";
    } else if constexpr (std::is_same_v<T, OrderedJson> || std::is_same_v<T, Json>) {
      return "z.unknown()";
    } else if constexpr (is_optional<T>) {
      return "z.nullable(" + value<typename T::value_type>() + ")";
    } else if constexpr (is_vector<T>) {
      return "z.array(" + value<typename T::value_type>() + ")";
    } else if constexpr (is_string_map<T>) {
      return "z.record(z.string(), " + value<typename T::mapped_type>() + ")";
    } else if constexpr (SpelledEnum<T>) {
      return enum_schema(EnumSpelling<T>::names);
    } else if constexpr (DescribedRecord<T>) {
      return record_schema<T>();
    } else {
      static_assert(sizeof(T) == 0, "no schema for this field type; give the field a codec that spells one");
    }
  }

  template <DescribedRecord T>
  std::string record_schema() {
    std::string name(T::form.name);
    Fields fields(*this);
    open_.push_back(name + "Schema");
    const bool visited = describe_under_new_name<T>(claimed_, &type_tag<T>, fields);
    open_.pop_back();
    if (visited) declare(name, fields.lines());
    return name + "Schema";
  }

  void declare(const std::string& name, const std::string& fields);
  static std::string enum_schema(std::span<const std::string_view> spellings);

  DeclaredNames claimed_{"schemas"};
  std::vector<std::string> open_;   // the schemas whose fields are being visited, outermost first
  std::vector<std::string> names_;  // the records' names, in the order declared
  std::vector<std::string> declarations_;
};

}  // namespace ostrel::infra
