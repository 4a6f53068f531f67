#include "base/json_answer.h"

#include <utility>

namespace veltar {
namespace {

// Appends an object's members, written as write_json writes them, to an object's text still open.
void append_members(std::string& text, const std::string& object_text) {
  if (object_text.size() <= 2) return;  // "{}"
  if (text.size() > 1) text += ',';
  text.append(object_text, 1, object_text.size() - 2);
}

}  // namespace

JsonAnswer::JsonAnswer(Json value) : value_(std::move(value)) {}

void JsonAnswer::share_member(const std::string& key, SharedJson member) {
  if (!value_.is_object()) value_ = Json::object();
  value_.erase(key);
  shared_.insert_or_assign(key, std::move(member));
}

Json JsonAnswer::to_json() const& { return JsonAnswer(*this).to_json(); }

Json JsonAnswer::to_json() && {
  for (const auto& [key, member] : shared_) value_[key] = *member;
  shared_.clear();
  return std::move(value_);
}

std::string write_json(JsonAnswer&& answer) {
  if (answer.shared_.empty()) return write_json(answer.value_);
  // The members between two shared ones are written together as one object,
  // moved out of the answer without a copy.
  auto& members = answer.value_.get_ref<Json::object_t&>();
  std::string text = "{";
  for (const auto& [key, member] : answer.shared_) {
    Json before = Json::object();
    auto& moved = before.get_ref<Json::object_t&>();
    while (!members.empty() && members.begin()->first < key) moved.insert(members.extract(members.begin()));
    append_members(text, write_json(before));
    if (text.size() > 1) text += ',';
    text += write_json(Json(key));
    text += ':';
    text += member.text();
  }
  append_members(text, write_json(answer.value_));
  text += '}';
  return text;
}

}  // namespace veltar
