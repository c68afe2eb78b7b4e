/*
 * Holds two credentials in separate mutex-guarded slots and picks the one to send. Writers pass
 * through write_slot, which trims before storing, so a slot holds either none or a trimmed,
 * non-empty text. Readers get copies and never a reference into a slot.
 */
#include "runtime/quillop_credentials.hpp"

#include <mutex>
#include <utility>

#include "infra/config/service_regions.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::runtime {
namespace {

// One mutex per slot, held only to copy a value in or out.
struct CredentialSlot {
  std::mutex mutex;
  std::optional<std::string> value;
};

CredentialSlot& api_key_slot() {
  static auto* slot = new CredentialSlot;  // never destroyed: readable during shutdown
  return *slot;
}

CredentialSlot& access_key_slot() {
  static auto* slot = new CredentialSlot;
  return *slot;
}

// The returned copy is made while the lock is still held, so a concurrent write cannot change it
// halfway.
std::optional<std::string> read_slot(CredentialSlot& slot) {
  std::lock_guard lock(slot.mutex);
  return slot.value;
}

std::optional<std::string> non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = infra::trim_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> write_slot(CredentialSlot& slot, std::optional<std::string> value) {
  // Trimmed before the lock is taken, which keeps the locked part down to the swap.
  auto normalised = non_blank(value);
  std::lock_guard lock(slot.mutex);
  return std::exchange(slot.value, std::move(normalised));
}

}  // namespace

std::optional<std::string> current_quillop_api_key() { return read_slot(api_key_slot()); }

std::optional<std::string> current_quillop_access_key() { return read_slot(access_key_slot()); }

// The slots are read one after the other under separate locks, so the answer is not a joint
// snapshot of both.
std::optional<std::string> current_quillop_connect_credential() {
  if (auto key = non_blank(current_quillop_api_key())) return key;
  if (auto key = non_blank(current_quillop_access_key())) return key;
  return non_blank(infra::env_config(infra::get_current_env()).fallback_api_key);
}

std::optional<std::string> store_quillop_api_key(std::optional<std::string> key) {
  return write_slot(api_key_slot(), std::move(key));
}

std::optional<std::string> store_quillop_access_key(std::optional<std::string> key) {
  return write_slot(access_key_slot(), std::move(key));
}

}  // namespace ostrel::runtime
