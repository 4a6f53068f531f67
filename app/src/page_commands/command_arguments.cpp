/*
 * Finds a named argument, checks its type where one is asked for and hands back a copy, or an
 * error text that names argument, command and problem.
 */
#include "app/src/page_commands/command_arguments.h"

namespace veltar {
namespace {

Failure argument_error(const CommandCall& call, std::string_view key, std::string_view problem) {
  // A missing force gives "Ongeldig argument force voor opdracht app_update_check: ontbreekt".
  return fail("Ongeldig argument " + std::string(key) + " voor opdracht " + call.name + ": " + std::string(problem));
}

const Json* find_member(const CommandCall& call, std::string_view key) {
  // Arguments that are not an object have no members, so any name reads as missing.
  if (!call.args.is_object()) return nullptr;
  const auto found = call.args.find(key);
  // The pointer leads into call.args and holds while the call is alive and unchanged.
  return found == call.args.end() ? nullptr : &*found;
}

}  // namespace

Result<std::string> text_argument(const CommandCall& call, std::string_view key) {
  const Json* member = find_member(call, key);
  if (member == nullptr) return argument_error(call, key, "ontbreekt");
  if (!member->is_string()) return argument_error(call, key, "moet tekst zijn");
  return member->get<std::string>();
}

Result<bool> bool_argument(const CommandCall& call, std::string_view key) {
  const Json* member = find_member(call, key);
  if (member == nullptr) return argument_error(call, key, "ontbreekt");
  if (!member->is_boolean()) return argument_error(call, key, "moet waar of onwaar zijn");
  return member->get<bool>();
}

Result<Json> json_argument(const CommandCall& call, std::string_view key) {
  const Json* member = find_member(call, key);
  // A member holding JSON null is found and passes; just an absent one fails here.
  if (member == nullptr) return argument_error(call, key, "ontbreekt");
  return *member;
}

}  // namespace veltar
