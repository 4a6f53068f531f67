/*
 * Turns the session journal into JSON and back, and writes or clears its file. Reading is strict
 * and all or nothing: the nested readers check each level, and the first error travels up through
 * parse_usb_session, so no half-read journal comes out. The writers build the same layout with a
 * fixed key order. A cleared session is stored as null, which reads back as no journal.
 */
#include "core/src/usb/usb_session_journal.h"

#include "core/src/json_records/json_record_reader.h"
#include "core/src/usb/usb_state_file.h"

namespace veltar {
namespace {

// Compared as a prefix, so the text after this sentence may vary without the notice going
// unrecognised.
constexpr std::string_view interrupted_first_sentence = "Een eerdere USB-sessie is onderbroken.";

// Reports a missing key apart from a value the codec rejects, naming the key in both cases.
Result<OscValue> required_osc_value(const Json& object, const char* key) {
  const Json* member = json_member(object, key);
  if (member == nullptr) return fail(std::string(key) + " ontbreekt");
  auto value = osc_value_from_json(*member);
  if (!value) return fail(std::string(key) + " is geen OSC-waarde");
  return value;
}

// The codec's one-key object; with a single key its order cannot differ.
OrderedJson osc_value_record_json(const OscValue& value) { return OrderedJson(osc_value_to_json(value)); }

// Both values are mandatory, as a change without its "before" could not be put back.
Result<Parameter> read_parameter(const Json& value) {
  if (!value.is_object()) return fail("parameter is geen object");
  auto path = required_json_text(value, "path");
  if (!path) return path.failure();
  auto before = required_osc_value(value, "before");
  if (!before) return before.failure();
  auto after = required_osc_value(value, "after");
  if (!after) return after.failure();
  return Parameter{std::move(*path), std::move(*before), std::move(*after)};
}

// A group without "done" reads as not done, but a "done" that is not a boolean refuses the group.
Result<Group> read_group(const Json& value) {
  if (!value.is_object()) return fail("groep is geen object");
  const Json* values = json_member(value, "values");
  if (values == nullptr) return fail("values ontbreekt");
  auto parameters = read_parameter_list(*values);
  if (!parameters) return parameters.failure();
  Group group{std::move(*parameters), false};
  if (const Json* done = json_member(value, "done"); done != nullptr) {
    if (!done->is_boolean()) return fail("done is geen waarheidswaarde");
    group.done = done->get<bool>();
  }
  return group;
}

// A guard is stored as an array of exactly two elements, address first and value second, not as an
// object with keys.
Result<Guard> read_guard(const Json& value) {
  if (!value.is_array() || value.size() != 2) return fail("bewaking is geen paar");
  if (!value[0].is_string()) return fail("bewakingsadres is geen tekst");
  auto guarded = osc_value_from_json(value[1]);
  if (!guarded) return fail("bewakingswaarde is geen OSC-waarde");
  return Guard{value[0].get<std::string>(), std::move(*guarded)};
}

// The caller names T because it appears only in the result type and cannot be deduced. One bad
// element fails the list, and what names the list when the value is not an array.
template <class T, class ReadOne>
Result<std::vector<T>> read_list(const Json& value, const char* what, ReadOne read_one) {
  if (!value.is_array()) return fail(std::string(what) + " is geen lijst");
  std::vector<T> list;
  list.reserve(value.size());
  for (const auto& element : value) {
    auto item = read_one(element);
    if (!item) return item.failure();
    list.push_back(std::move(*item));
  }
  return list;
}

}  // namespace

Result<std::vector<Parameter>> read_parameter_list(const Json& value) {
  return read_list<Parameter>(value, "values", read_parameter);
}

Result<std::vector<Group>> read_group_list(const Json& value) { return read_list<Group>(value, "groups", read_group); }

Result<std::vector<Guard>> read_guard_list(const Json& value) { return read_list<Guard>(value, "guards", read_guard); }

// Three outcomes must be told apart: a failure for unusable content, an empty optional for a
// cleared session, and a filled one for a journal that may still need restoring.
Result<std::optional<Journal>> parse_usb_session(std::string_view bytes) {
  auto parsed = parse_usb_json(bytes);
  if (!parsed) return parsed.failure();
  const Json& object = *parsed;
  // This is the form clear_usb_session writes, so it counts as success without a journal.
  if (object.is_null()) return std::optional<Journal>{};
  if (!object.is_object()) return fail("geen object");

  Journal journal;
  const Json* version = json_member(object, "version");
  if (version == nullptr) return fail("version ontbreekt");
  // The limit of 255 makes the cast to eight bits lossless: 255 passes, 256 is refused. Whether
  // the version is a supported one is not judged here.
  const auto version_number = json_unsigned_up_to(*version, 255);
  if (!version_number) return fail("ongeldige version");
  journal.version = static_cast<std::uint8_t>(*version_number);

  auto identity = required_json_text(object, "identity");
  if (!identity) return identity.failure();
  journal.identity = std::move(*identity);
  auto kind = required_json_text(object, "kind");
  if (!kind) return kind.failure();
  journal.kind = std::move(*kind);
  auto file = required_json_text(object, "file");
  if (!file) return file.failure();
  journal.file = std::move(*file);

  const Json* groups = json_member(object, "groups");
  if (groups == nullptr) return fail("groups ontbreekt");
  auto group_list = read_group_list(*groups);
  if (!group_list) return group_list.failure();
  journal.groups = std::move(*group_list);

  // Guards may be missing, which leaves the list empty, but guards that are present and malformed
  // refuse the journal.
  if (const Json* guards = json_member(object, "guards"); guards != nullptr) {
    auto guard_list = read_guard_list(*guards);
    if (!guard_list) return guard_list.failure();
    journal.guards = std::move(*guard_list);
  }
  // An absent title stays unset, which differs from an empty one: keep_cut_take uses the file name
  // for the first and the default title for the second. A null title is refused, as it is not
  // text.
  if (const Json* title = json_member(object, "title"); title != nullptr) {
    if (!title->is_string()) return fail("title is geen tekst");
    journal.title = title->get<std::string>();
  }
  return std::optional<Journal>(std::move(journal));
}

OrderedJson parameter_list_record_json(const std::vector<Parameter>& values) {
  OrderedJson list = OrderedJson::array();
  for (const auto& parameter : values) {
    OrderedJson object = OrderedJson::object();
    object["path"] = parameter.path;
    object["before"] = osc_value_record_json(parameter.before);
    object["after"] = osc_value_record_json(parameter.after);
    list.push_back(std::move(object));
  }
  return list;
}

OrderedJson group_list_record_json(const std::vector<Group>& groups) {
  OrderedJson list = OrderedJson::array();
  for (const auto& group : groups) {
    OrderedJson object = OrderedJson::object();
    object["values"] = parameter_list_record_json(group.values);
    object["done"] = group.done;
    list.push_back(std::move(object));
  }
  return list;
}

// Must mirror read_guard: each guard becomes a two-element array, for example ["/some/path",
// value].
OrderedJson guard_list_record_json(const std::vector<Guard>& guards) {
  OrderedJson list = OrderedJson::array();
  for (const auto& guard : guards) {
    OrderedJson pair = OrderedJson::array();
    pair.push_back(guard.path);
    pair.push_back(osc_value_record_json(guard.value));
    list.push_back(std::move(pair));
  }
  return list;
}

std::string usb_session_json(const Journal& journal) {
  OrderedJson object = OrderedJson::object();
  object["version"] = journal.version;
  object["identity"] = journal.identity;
  object["kind"] = journal.kind;
  object["file"] = journal.file;
  object["groups"] = group_list_record_json(journal.groups);
  object["guards"] = guard_list_record_json(journal.guards);
  // The key is left out when no title is set; writing null instead would make parse_usb_session
  // refuse the file.
  if (journal.title) object["title"] = *journal.title;
  return write_json(object);
}

// Without a journal the file is left untouched, so this call cannot clear a stored session; that
// takes clear_usb_session.
Status save_usb_session(const std::filesystem::path& folder, const std::optional<Journal>& journal, FileOps& ops) {
  if (!journal) return success();
  return replace_usb_file(folder / usb_session_file_name, usb_session_json(*journal), ops);
}

Status clear_usb_session(const std::filesystem::path& folder, std::optional<Journal>& journal, FileOps& ops) {
  // null is never near the cap, so the size check does not apply.
  if (auto written = replace_usb_file(folder / usb_session_file_name, "null", ops); !written) return written;
  // Reached only after the write succeeded. If it fails, the journal stays in memory, in step with
  // the session still on disk, and the clearing can be tried again.
  journal.reset();
  return success();
}

// Drops the whole notice when it opens with the interruption sentence; any other notice comes back
// unchanged.
std::string notice_after_usb_session_cleared(std::string_view notice) {
  if (notice.starts_with(interrupted_first_sentence)) return "";
  return std::string(notice);
}

}  // namespace veltar
