#include "network/src/companion_link/endpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/state_file.h"
#include "base/system_error.h"
#include "base/strict_json.h"
#include "base/uuid.h"
#include "network/src/companion/app_data_dir.h"

namespace veltar {
namespace {

void append_number(std::string& text, unsigned value) {
  char digits[8];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

std::optional<AppId> app_of(const Json& value) {
  if (value.is_string()) return parse_app_id(value.get<std::string>());
  // The form a tagged enumeration takes in some JSON writers: {"<id>": null}.
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null())
    return parse_app_id(value.begin().key());
  return std::nullopt;
}

std::optional<unsigned> whole_number_up_to(const Json& value, unsigned limit) {
  if (!is_json_unsigned(value)) return std::nullopt;
  const auto number = value.get<std::uint64_t>();
  if (number > limit) return std::nullopt;
  return static_cast<unsigned>(number);
}

std::optional<Endpoint> endpoint_of(const Json& app, const Json& port, const Json& key) {
  Endpoint endpoint;
  const auto id = app_of(app);
  const auto number = whole_number_up_to(port, 65535);
  if (!id || !number || !key.is_array() || key.size() != endpoint.key.size()) return std::nullopt;
  endpoint.app = *id;
  endpoint.port = static_cast<std::uint16_t>(*number);
  for (std::size_t i = 0; i < endpoint.key.size(); ++i) {
    const auto byte = whole_number_up_to(key[i], 255);
    if (!byte) return std::nullopt;
    endpoint.key[i] = static_cast<std::uint8_t>(*byte);
  }
  return endpoint;
}

}  // namespace

CompanionKey new_companion_key() {
  CompanionKey key{};
  for (std::size_t half = 0; half < 2; ++half) {
    const auto bytes = parse_uuid(new_uuid_v4());
    std::memcpy(key.data() + half * 16, bytes->data(), 16);
  }
  return key;
}

std::string endpoint_text(const Endpoint& endpoint) {
  std::string text = "{\"app\":\"";
  text += app_id_text(endpoint.app);
  text += "\",\"port\":";
  append_number(text, endpoint.port);
  text += ",\"key\":[";
  for (std::size_t i = 0; i < endpoint.key.size(); ++i) {
    if (i > 0) text += ',';
    append_number(text, endpoint.key[i]);
  }
  text += "]}";
  return text;
}

std::optional<Endpoint> parse_endpoint(std::string_view text) {
  if (text.size() > max_endpoint_file) return std::nullopt;
  // Duplicate keys are refused by the strict reader.
  const auto value = parse_strict_json(text);
  if (!value) return std::nullopt;
  if (value->is_array()) {
    if (value->size() != 3) return std::nullopt;
    return endpoint_of((*value)[0], (*value)[1], (*value)[2]);
  }
  if (!value->is_object() || value->size() != 3) return std::nullopt;
  if (!value->contains("app") || !value->contains("port") || !value->contains("key")) return std::nullopt;
  return endpoint_of(value->at("app"), value->at("port"), value->at("key"));
}

Status write_endpoint_file(const std::filesystem::path& file, const Endpoint& endpoint) {
  // Never through a link (it would hand the key to the file it names), and
  // without waiting for a reader should a FIFO stand under the name; only a
  // regular file of one name is truncated and written: a second name (a hard
  // link) may be another file of the user's, which would get our key and mode.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  // ELOOP: a link stands under the name, which is no file of ours either.
  if (fd < 0) return fail(errno == ELOOP ? not_a_regular_file_text() : last_system_error());
  Status written = success();
  struct stat info {};
  const std::string text = endpoint_text(endpoint);
  if (::fstat(fd, &info) != 0) {
    written = fail(last_system_error());
  } else if (!S_ISREG(info.st_mode)) {
    written = fail(not_a_regular_file_text());
  } else if (info.st_nlink != 1) {
    written = fail(endpoint_file_has_other_names_text);
  } else if (::ftruncate(fd, 0) != 0 || ::fchmod(fd, 0600) != 0) {  // an older file may have wider rights
    written = fail(last_system_error());
  } else if (const ssize_t wrote = ::write(fd, text.data(), text.size());
             wrote != static_cast<ssize_t>(text.size())) {
    written = fail(wrote < 0 ? last_system_error() : system_error_text(ENOSPC));
  }
  if (::close(fd) != 0 && written) return fail(last_system_error());
  return written;
}

std::string endpoint_not_saved_text(const std::filesystem::path& file, std::string_view cause) {
  return "Appkoppeling niet opgeslagen in " + file.string() + ": " + std::string(cause);
}

Result<Endpoint> read_endpoint_in(AppId app, const std::filesystem::path& data_folder) {
  const auto bytes = read_file_bytes(data_folder / endpoint_file_name, max_endpoint_file);
  if (!bytes || !bytes->has_value()) return fail(std::string(app_display_name(app)) + " is nog niet actief");
  auto endpoint = parse_endpoint(**bytes);
  if (!endpoint) return fail(endpoint_invalid_text);
  return *endpoint;
}

Result<Endpoint> read_endpoint(AppId app) {
  auto folder = app_data_dir(app);
  if (!folder) return folder.failure();
  return read_endpoint_in(app, *folder);
}

}  // namespace veltar
