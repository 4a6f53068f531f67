// A value that is set at most once and then read from any thread.
#pragma once

#include <mutex>
#include <optional>

namespace veltar {

template <class T>
class OnceCell {
 public:
  // Sets the value unless one is set already; true when this call set it.
  bool set(T value) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_.emplace(std::move(value));
    return true;
  }

  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

}  // namespace veltar
