#pragma once
// An optional value held in a block of its own: one pointer wide when absent,
// where std::optional<T> is always as wide as T. For a part that is rarely
// present in a record held by the thousand (a usage summary in each entry of
// a long conversation list). A copy copies the value; it compares and reads
// as std::optional does, and records read and write it as they do a
// std::optional field (field_types.hpp).
#include <memory>
#include <optional>
#include <utility>

namespace ostrel::infra {

template <class T>
class BoxedOptional {
 public:
  using value_type = T;

  BoxedOptional() = default;
  BoxedOptional(std::nullopt_t) {}
  BoxedOptional(T value) : value_(std::make_unique<T>(std::move(value))) {}
  BoxedOptional(std::optional<T> value) {
    if (value) value_ = std::make_unique<T>(std::move(*value));
  }
  BoxedOptional(const BoxedOptional& other) : value_(other ? std::make_unique<T>(*other) : nullptr) {}
  BoxedOptional(BoxedOptional&&) noexcept = default;

  BoxedOptional& operator=(const BoxedOptional& other) {
    if (this != &other) *this = other ? BoxedOptional(*other) : BoxedOptional();
    return *this;
  }
  BoxedOptional& operator=(BoxedOptional&&) noexcept = default;
  BoxedOptional& operator=(std::nullopt_t) {
    reset();
    return *this;
  }
  BoxedOptional& operator=(T value) {
    emplace(std::move(value));
    return *this;
  }
  BoxedOptional& operator=(std::optional<T> value) {
    if (value) emplace(std::move(*value));
    else reset();
    return *this;
  }

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

  // Reuses the block when a value is there.
  template <class... Args>
  T& emplace(Args&&... args) {
    if (value_) *value_ = T(std::forward<Args>(args)...);
    else value_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *value_;
  }
  void reset() { value_.reset(); }

  friend bool operator==(const BoxedOptional& a, const BoxedOptional& b) {
    return a && b ? *a == *b : a.has_value() == b.has_value();
  }
  friend bool operator==(const BoxedOptional& a, std::nullopt_t) { return !a; }
  friend bool operator==(const BoxedOptional& a, const T& b) { return a && *a == b; }
  friend bool operator==(const BoxedOptional& a, const std::optional<T>& b) {
    return a && b ? *a == *b : a.has_value() == b.has_value();
  }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace ostrel::infra
