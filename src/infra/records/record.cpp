/*
 * Supplies the values a record is read from and decides which of several errors is reported. A
 * record's description calls the reader once per field in declaration order; each call takes a
 * value from the object or array, and all errors pass through one place that keeps a single one
 * for the final check. Text whose keys may not repeat is watched while it is parsed, since the
 * parsed value no longer shows the repeats. Tagged records are split into a variant index and the
 * value holding its fields.
 */
#include "infra/records/record.hpp"

#include <fmt/core.h>

namespace ostrel::infra::record_detail {

std::optional<std::string> Reader::shape_error() const {
  // Past this check the source is an object or an array, which next() and finish() take for
  // granted.
  if (source_.is_object() || (form_.positional && source_.is_array())) return std::nullopt;
  return not_a_record_text(form_, source_);
}

const OrderedJson* Reader::next(Key key) {
  // Missing fields count too, so array positions stay in step with the declaration and finish()
  // can compare the total with the array's size.
  const std::size_t index = fields_seen_++;
  if (source_.is_array()) {
    rank_ = {index, {}};
    return index < source_.size() ? &source_[index] : nullptr;
  }
  auto found = source_.find(std::string(key.name));
  // The rank is a view of the key inside the source, so the source must outlive it.
  if (found != source_.end()) rank_ = {0, found.key()};
  if (!key.alias.empty()) {
    auto alias = source_.find(std::string(key.alias));
    if (alias != source_.end()) {
      if (found == source_.end()) {
        rank_ = {0, alias.key()};
        return &*alias;
      }
      // After the null result required() notes a missing field as well, but a missing field never
      // replaces an error already held.
      note_error(duplicate_field_text(key.name), false);
      return nullptr;
    }
  }
  return found == source_.end() ? nullptr : &*found;
}

void Reader::note_missing(Key key) {
  // next() has already counted this field, hence the minus one.
  if (source_.is_array() && form_.short_arrays && !missing_position_) missing_position_ = fields_seen_ - 1;
  note_error(missing_field_text(key.name), true);
}

void Reader::note_fault(Key key, Fault fault) {
  fault.key = key.name;
  std::string text = form_.wording.fault(fault);
  if (fault.kind == Fault::Kind::nested && form_.wording.nested_errors_name_key) {
    text = fmt::format("{}: {}", key.name, text);
  }
  note_error(std::move(text), false);
}

// When missing fields are settled last and the fields `b` and `a`, declared in that order, both
// hold bad values, `a` wins because {0, "a"} sorts before {0, "b"}. In an array the index decides.
void Reader::note_error(std::string text, bool missing) {
  bool replaces = !error_;
  if (error_ && form_.wording.missing_fields_last && !missing) {
    // A bad value replaces a missing field, and a bad value later in the source.
    replaces = error_is_missing_ || rank_ < error_rank_;
  }
  if (!replaces) return;
  error_ = std::move(text);
  error_rank_ = rank_;
  error_is_missing_ = missing;
}

std::optional<std::string> Reader::finish() const {
  if (!source_.is_array()) return error_;
  if (!form_.short_arrays) {
    // A wrong length wins over any error of the fields themselves.
    if (source_.size() != fields_seen_) return invalid_length_text(source_.size(), form_.name, fields_seen_);
    return error_;
  }
  // A required third field missing from an array of two is reported as length 2. A bad value is
  // not turned into a length error.
  if (error_ && error_is_missing_ && missing_position_) {
    return invalid_length_text(*missing_position_, form_.name, fields_seen_);
  }
  if (error_) return error_;
  if (source_.size() > fields_seen_) return too_many_elements_text(source_.size());
  return std::nullopt;
}

namespace {

// One open object or array while parsing.
struct Frame {
  bool is_object = false;
  bool is_map = false;  // its members sit at "{}" whatever their keys
  KeyPath path;
  // Names the path step of an object or array opened as this key's value.
  std::string last_key;
  const std::set<std::string, std::less<>>* owned = nullptr;  // keys that may not repeat here
  std::set<std::string, std::less<>> seen;
};

}  // namespace

std::expected<OrderedJson, std::string> parse_json_text(std::string_view text, const OwnedKeys* owned) {
  if (owned == nullptr || owned->by_path.empty()) return parse_ordered_json_limited(text);

  std::vector<Frame> stack;
  // A repeat is only noted and parsing goes on, so malformed text further on is reported instead.
  std::optional<std::string> duplicate;

  auto open = [&](bool is_object) {
    Frame frame;
    frame.is_object = is_object;
    if (!stack.empty()) {
      const Frame& parent = stack.back();
      frame.path = parent.path;
      // In `{"items":[{"id":1}]}` the root's path is empty, the array's is `items`, and the inner
      // object's is `items`, `[]`.
      frame.path.push_back(parent.is_map ? std::string("{}") : parent.is_object ? parent.last_key : std::string("[]"));
    }
    if (is_object) {
      auto keys = owned->by_path.find(frame.path);
      if (keys != owned->by_path.end()) frame.owned = &keys->second;
      frame.is_map = owned->maps.contains(frame.path);
    }
    stack.push_back(std::move(frame));
  };

  OrderedJson::parser_callback_t callback = [&](int, OrderedJson::parse_event_t event, OrderedJson& value) {
    switch (event) {
      case OrderedJson::parse_event_t::object_start: open(true); break;
      case OrderedJson::parse_event_t::array_start: open(false); break;
      case OrderedJson::parse_event_t::object_end:
      case OrderedJson::parse_event_t::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case OrderedJson::parse_event_t::key:
        if (!stack.empty() && value.is_string()) {
          Frame& frame = stack.back();
          frame.last_key = value.get<std::string>();
          if (frame.owned != nullptr && frame.owned->contains(frame.last_key) &&
              !frame.seen.insert(frame.last_key).second && !duplicate) {
            duplicate = frame.last_key;
          }
        }
        break;
      case OrderedJson::parse_event_t::value: break;
    }
    // Returning false would drop the value from the result.
    return true;
  };

  auto parsed = parse_ordered_json_limited(text, callback);
  if (parsed && duplicate) return std::unexpected(duplicate_field_text(*duplicate));
  return parsed;
}

std::expected<std::pair<std::size_t, OrderedJson>, std::string> read_tag(const OrderedJson& value,
                                                                        std::string_view record_name,
                                                                        std::string_view tag_key,
                                                                        std::span<const std::string_view> tags) {
  const OrderedJson* tag = nullptr;
  if (value.is_object()) {
    auto found = value.find(std::string(tag_key));
    if (found != value.end()) tag = &*found;
  } else if (value.is_array()) {
    if (!value.empty()) tag = &value.front();
  } else {
    return std::unexpected(invalid_type_text(value, fmt::format("internally tagged enum {}", record_name)));
  }
  // An empty array ends up here too, having no first element to serve as tag.
  if (tag == nullptr) return std::unexpected(missing_field_text(tag_key));
  if (!tag->is_string()) return std::unexpected(invalid_type_text(*tag, "variant identifier"));
  const std::string& name = tag->get_ref<const std::string&>();
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (tags[i] != name) continue;
    if (value.is_object()) return std::pair{i, value};
    // With tags `a` and `b`, `["b",1,2]` gives index 1 and `[1,2]`, so the variant's first field
    // is at position 0 again.
    return std::pair{i, OrderedJson(value.begin() + 1, value.end())};
  }
  return std::unexpected(unknown_variant_text(name, tags));
}

}  // namespace ostrel::infra::record_detail
