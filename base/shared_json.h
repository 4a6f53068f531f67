// An immutable JSON value that threads pass around without copying it: a
// large value read once and shown many times (REAPER's status, up to 64 KiB)
// costs a pointer per reader. Its compact text is written once, when the value
// is stored, so that no reader writes it again.
#pragma once

#include <memory>
#include <string>

#include "base/strict_json.h"

namespace veltar {

class SharedJson {
 public:
  SharedJson() = default;  // null
  explicit SharedJson(Json value);

  // A new value in place of this one; whoever holds the old one keeps it unchanged.
  SharedJson& operator=(Json value);

  const Json& operator*() const;
  const Json* operator->() const { return &**this; }
  operator const Json&() const { return **this; }  // reads like the value it holds

  // write_json of the value.
  const std::string& text() const;

 private:
  struct Held;
  std::shared_ptr<const Held> held_;  // null for the null value
};

}  // namespace veltar
