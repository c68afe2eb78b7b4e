#pragma once
// What the interface generators (TypeScript declarations, zod schemas) share:
// the names they have handed out, each kept by the type it was first claimed
// for, and the one visit of a record's fields under its claimed name.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "infra/records/field_types.hpp"

namespace ostrel::infra {

class DeclaredNames {
 public:
  // `what` names the declarations in the error: "types", "schemas".
  explicit DeclaredNames(std::string_view what) : what_(what) {}

  // True when the name is new; a name of another type is noted as the error.
  bool claim(const std::string& name, const void* tag);
  const std::string& error() const { return error_; }

 private:
  std::string what_;
  std::map<std::string, const void*, std::less<>> claimed_;
  std::string error_;
};

// Visits the record's fields into `fields` when its name is claimed now, and
// says whether it was. The name is claimed before the fields are visited, so a
// record that holds itself ends.
template <DescribedRecord T, class Fields>
bool describe_under_new_name(DeclaredNames& names, const void* tag, Fields& fields) {
  static_assert(!T::form.name.empty(), "a record declared for the interface names itself in its form");
  if (!names.claim(std::string(T::form.name), tag)) return false;
  T record{};
  T::describe(fields, record);
  return true;
}

}  // namespace ostrel::infra
