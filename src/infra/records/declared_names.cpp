/*
 * Grants each name once and keeps the first clash as the error.
 */
#include "infra/records/declared_names.hpp"

namespace ostrel::infra {

bool DeclaredNames::claim(const std::string& name, const void* tag) {
  auto [found, inserted] = claimed_.try_emplace(name, tag);
  // The same tag again returns false without an error.
  if (!inserted && found->second != tag && error_.empty())
    error_ = "two " + what_ + " are declared as `" + name + "`";
  return inserted;
}

}  // namespace ostrel::infra
