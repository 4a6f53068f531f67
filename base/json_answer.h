// An answer on its way to the page as JSON text, some of whose members are
// shared values: they are written from their own text where their keys stand
// and never copied into the answer. The text is exactly write_json of the
// answer with the shared members put in.
#pragma once

#include <map>
#include <string>

#include "base/shared_json.h"
#include "base/strict_json.h"

namespace veltar {

class JsonAnswer {
 public:
  JsonAnswer(Json value = nullptr);  // implicit: most answers share nothing

  // Puts `member` in as the answer's member `key`; the answer becomes an object if it was none.
  void share_member(const std::string& key, SharedJson member);

  // The answer as one JSON value, the shared members copied in.
  Json to_json() const&;
  Json to_json() &&;

  // Takes the answer apart as it writes it.
  friend std::string write_json(JsonAnswer&& answer);

 private:
  Json value_;                                // without the shared members
  std::map<std::string, SharedJson> shared_;  // in the order of an object's keys
};

}  // namespace veltar
