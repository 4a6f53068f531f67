// Where a running suite app listens and with which key: "companion.json" in
// its data folder, read by the other apps (and by a second start of itself).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "network/src/companion/app_id.h"

namespace veltar {

inline constexpr const char* endpoint_file_name = "companion.json";
inline constexpr std::size_t max_endpoint_file = 2048;
inline constexpr const char* endpoint_invalid_text = "Lokale appkoppeling ongeldig";

using CompanionKey = std::array<std::uint8_t, 32>;

struct Endpoint {
  AppId app = AppId::recorder;
  std::uint16_t port = 0;
  CompanionKey key{};
};

// A fresh key: two random version-4 UUIDs from the system's cryptographic
// source, their bytes one after the other.
CompanionKey new_companion_key();

// {"app":"<id>","port":N,"key":[b0,...,b31]}: compact, keys in this order.
std::string endpoint_text(const Endpoint& endpoint);

// The file's rules: at most 2048 bytes; an object with exactly "app", "port"
// and "key" in any order, or the array [app, port, key]; "app" an id text or
// {"<id>": null}. Port 0 and any app pass: the clients judge them.
std::optional<Endpoint> parse_endpoint(std::string_view text);

inline constexpr const char* endpoint_file_has_other_names_text = "Bestand heeft nog een andere naam";

// Creates or truncates the file (mode 0600: the key is a secret) and writes
// the text in one write, so a reader at any moment finds no text or all of it,
// never part of it; there is no temporary file and no previous copy. Gives the
// cause of a failure, without the file's name.
Status write_endpoint_file(const std::filesystem::path& file, const Endpoint& endpoint);

// "Appkoppeling niet opgeslagen in {file}: {cause}".
std::string endpoint_not_saved_text(const std::filesystem::path& file, std::string_view cause);

// The endpoint in the app's data folder; "{name} is nog niet actief" when
// there is no readable file, "Lokale appkoppeling ongeldig" when it breaks the rules.
Result<Endpoint> read_endpoint_in(AppId app, const std::filesystem::path& data_folder);
Result<Endpoint> read_endpoint(AppId app);

}  // namespace veltar
