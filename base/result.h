// Errors are values: an operation gives its result or a Dutch sentence for the
// user, and that sentence travels unchanged to the page.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace veltar {

struct Failure {
  std::string text;
  bool operator==(const Failure&) const = default;
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }

// Holds a value or a failure, so test ok() before reading either one. With NDEBUG defined the
// asserts vanish, and std::get throws std::bad_variant_access when the wrong side is read.
template <class T>
class [[nodiscard]] Result {
 public:
  // Both constructors are implicit, so that a function can return a plain value or fail(...)
  // directly.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  // Lets a move-only value be taken out of an expiring Result; a reference kept to it must not
  // outlive that Result.
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const {
    assert(!ok());
    return std::get<1>(state_).text;
  }
  Failure failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

// std::variant cannot hold void, so a flag tells the outcome: a default-constructed Status is a
// success with an empty text.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failed_(true), text_(std::move(failure.text)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const {
    assert(failed_);
    return text_;
  }
  Failure failure() const { return Failure{text_}; }

 private:
  bool failed_ = false;
  std::string text_;
};

using Status = Result<void>;

inline Status success() { return {}; }

}  // namespace veltar
