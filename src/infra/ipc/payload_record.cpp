/*
 * Reads enums, records and tagged variants from JSON and words the reasons for refusing them.
 * Names are matched exactly, and a match gives its position in the caller's list. A record may be
 * an object, read by key, or an array, read by position, so the calls to next must follow the
 * declared field order. RecordReader holds errors back until failure picks one, which belongs
 * after the last call to next.
 */
#include "infra/ipc/payload_record.hpp"

#include <fmt/core.h>

namespace ostrel::infra {

namespace {

std::string expected_names(std::span<const std::string_view> names) {
  if (names.empty()) return "there are no variants";
  if (names.size() == 1) return fmt::format("expected `{}`", names[0]);
  if (names.size() == 2) return fmt::format("expected `{}` or `{}`", names[0], names[1]);
  std::string text = "expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt::format("`{}`", names[i]);
  }
  return text;
}

std::expected<std::size_t, std::string> find_name(std::string_view value, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == value) return i;
  }
  return std::unexpected(unknown_variant_message(value, names));
}

}  // namespace

std::string missing_field_message(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string unknown_variant_message(std::string_view value, std::span<const std::string_view> names) {
  return fmt::format("unknown variant `{}`, {}", value, expected_names(names));
}

std::expected<std::size_t, std::string> read_enum_index(const IpcJson& value, std::string_view type_name,
                                                        std::span<const std::string_view> names) {
  if (value.is_string()) return find_name(value.get_ref<const std::string&>(), names);
  // A variant may also be an object whose one key is its name and whose value is null: "a" and
  // {"a": null} give the same index. The name is checked before the value, so an unknown name is
  // reported first.
  if (value.is_object()) {
    if (value.size() != 1) {
      return std::unexpected(fmt::format("invalid length {}, expected map with a single key", value.size()));
    }
    const auto only = value.begin();
    auto index = find_name(only.key(), names);
    if (!index) return index;
    if (!only.value().is_null()) return std::unexpected(infra::invalid_type_message(only.value(), "unit variant"));
    return index;
  }
  return std::unexpected(infra::invalid_type_message(value, fmt::format("enum {}", type_name)));
}

RecordReader::RecordReader(const IpcJson& value, std::string_view record_name)
    : source_(value), record_name_(record_name) {
  if (!value.is_object() && !value.is_array()) {
    shape_error_ = infra::invalid_type_message(value, fmt::format("struct {}", record_name));
  }
}

const IpcJson* RecordReader::next(std::string_view key) {
  // Counted even when the field is absent: the count is the next array position, and failure
  // compares the total with the array's length.
  const std::size_t index = fields_seen_++;
  if (shape_error_) return nullptr;
  if (source_.is_array()) return index < source_.size() ? &source_[index] : nullptr;
  auto found = source_.find(key);
  return found == source_.end() ? nullptr : &*found;
}

void RecordReader::note_missing(std::string_view key) {
  // Only the first missing field is kept, so the message names the earliest one in reading order.
  if (!missing_error_) missing_error_ = missing_field_message(key);
}

std::optional<std::string> RecordReader::failure() const {
  // The order decides which error is reported: wrong shape, then array length, then a bad value,
  // then a missing field. An array of 2 for a record of 3 fields is thus reported by its length,
  // not by the field it lacks.
  if (shape_error_) return shape_error_;
  if (source_.is_array() && source_.size() != fields_seen_) {
    return fmt::format("invalid length {}, expected struct {} with {} element{}", source_.size(), record_name_,
                       fields_seen_, fields_seen_ == 1 ? "" : "s");
  }
  if (value_error_) return value_error_;
  return missing_error_;
}

std::expected<TaggedFields, std::string> read_tag(const IpcJson& value, std::string_view record_name,
                                                  std::span<const std::string_view> tags) {
  const IpcJson* tag = nullptr;
  if (value.is_object()) {
    auto found = value.find("kind");
    if (found != value.end()) tag = &*found;
  } else if (value.is_array()) {
    // In an array the tag is the first element; an empty one is reported as lacking the "kind"
    // field.
    if (!value.empty()) tag = &value.front();
  } else {
    return std::unexpected(infra::invalid_type_message(value, fmt::format("internally tagged enum {}", record_name)));
  }
  if (!tag) return std::unexpected(missing_field_message("kind"));
  if (!tag->is_string()) return std::unexpected(infra::invalid_type_message(*tag, "variant identifier"));
  auto variant = find_name(tag->get_ref<const std::string&>(), tags);
  if (!variant) return std::unexpected(std::move(variant.error()));

  // An object is passed on with its "kind" key still in it. From an array the tag is cut off, so
  // the fields start at position 0: ["a", 1, 2] leaves [1, 2].
  if (value.is_object()) return TaggedFields{*variant, value};
  return TaggedFields{*variant, IpcJson(value.begin() + 1, value.end())};
}

}  // namespace ostrel::infra
