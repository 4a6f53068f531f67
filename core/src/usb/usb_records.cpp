/*
 * Converts takes, mixer identities and folder entries to and from JSON. The stored forms use
 * OrderedJson and have matching readers, while the page forms use Json and are only written.
 */
#include "core/src/usb/usb_records.h"

#include "core/src/json_records/json_record_reader.h"

namespace veltar {

// OrderedJson keeps insertion order, so the order of these assignments is the key order in the
// stored file.
OrderedJson take_record_json(const Take& take) {
  OrderedJson object = OrderedJson::object();
  object["file"] = take.file;
  object["title"] = take.title;
  return object;
}

OrderedJson take_record_json(const std::optional<Take>& take) {
  return take ? take_record_json(*take) : OrderedJson(nullptr);
}

// Starting from an explicit array makes an empty history come out as [] and not as null.
OrderedJson take_list_record_json(const std::vector<Take>& takes) {
  OrderedJson list = OrderedJson::array();
  for (const auto& take : takes) list.push_back(take_record_json(take));
  return list;
}

OrderedJson observed_mixer_record_json(const std::optional<ObservedMixer>& mixer) {
  if (!mixer) return OrderedJson(nullptr);
  OrderedJson object = OrderedJson::object();
  object["name"] = mixer->name;
  object["model"] = mixer->model;
  object["firmware"] = mixer->firmware;
  return object;
}

// Stops at the first problem, so a record lacking both keys is reported for "file" only.
Result<Take> read_take(const Json& value) {
  if (!value.is_object()) return fail("take is geen object");
  auto file = required_json_text(value, "file");
  if (!file) return file.failure();
  auto title = required_json_text(value, "title");
  if (!title) return title.failure();
  return Take{std::move(*file), std::move(*title)};
}

Result<ObservedMixer> read_observed_mixer(const Json& value) {
  if (!value.is_object()) return fail("observed_mixer is geen object");
  auto name = required_json_text(value, "name");
  if (!name) return name.failure();
  auto model = required_json_text(value, "model");
  if (!model) return model.failure();
  auto firmware = required_json_text(value, "firmware");
  if (!firmware) return firmware.failure();
  return ObservedMixer{std::move(*name), std::move(*model), std::move(*firmware)};
}

// All or nothing: with a bad second element, the first take already read is dropped and only the
// error returns.
Result<std::vector<Take>> read_take_list(const Json& value) {
  if (!value.is_array()) return fail("takes is geen lijst");
  std::vector<Take> takes;
  takes.reserve(value.size());
  for (const auto& element : value) {
    auto take = read_take(element);
    if (!take) return take.failure();
    takes.push_back(std::move(*take));
  }
  return takes;
}

Json mode_view_json(Mode mode) { return Json(mode_text(mode)); }

Json take_view_json(const std::optional<Take>& take) {
  if (!take) return Json(nullptr);
  return Json{{"file", take->file}, {"title", take->title}};
}

// Json sorts its keys, so the order written here has no effect on the output, unlike in
// observed_mixer_record_json.
Json observed_mixer_view_json(const std::optional<ObservedMixer>& mixer) {
  if (!mixer) return Json(nullptr);
  return Json{{"firmware", mixer->firmware}, {"model", mixer->model}, {"name", mixer->name}};
}

// The page gets [] for an empty folder. Entries keep the order of the vector, and index carries
// the mixer's own position.
Json entry_list_view_json(const std::vector<Entry>& entries) {
  Json list = Json::array();
  for (const auto& entry : entries) {
    list.push_back(Json{{"index", entry.index}, {"name", entry.name}, {"title", entry.title}});
  }
  return list;
}

}  // namespace veltar
