/*
 * Fills a recorder data folder from environment variables and fixed test values. The variables are
 * read before the folder is created, so a missing one leaves the disk untouched. The settings,
 * launcher pairing and USB settings then follow in turn, and the first step that fails ends the
 * run with its own failure.
 */
#include "tests/web/server/band_recorder_data.h"

#include <cstdlib>
#include <string>

#include "base/state_file.h"
#include "core/src/launcher/launcher_pairing.h"
#include "core/src/settings/settings.h"
#include "core/src/usb/usb_settings.h"
#include "tests/peers/fake_mixer.h"

namespace veltar::testing {
namespace {

Result<std::string> from_environment(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, and the message names it.
  if (value == nullptr || *value == '\0') return fail(std::string(name) + " is not set: run on the band network");
  return std::string(value);
}

}  // namespace

Status write_band_recorder_data(const std::filesystem::path& data_folder) {
  if (std::filesystem::exists(data_folder / "settings.json")) return success();
  auto key = from_environment("VELTAR_TEST_KEY");
  auto host_id = from_environment("VELTAR_TEST_STUDIO_ID");
  auto old_mac = from_environment("VELTAR_BAND_OLD_MAC");
  auto console_name = from_environment("VELTAR_BAND_CONSOLE_NAME");
  // When several variables are missing, the first in this order is the one reported.
  for (const auto* value : {&key, &host_id, &old_mac, &console_name}) {
    if (!*value) return value->failure();
  }
  if (auto created = create_private_folder(data_folder); !created) return created.failure();

  Settings settings = default_settings();
  settings.host = *old_mac;
  if (auto saved = save_settings(data_folder / "settings.json", settings); !saved) return saved.failure();

  launcher::Config pairing;
  pairing.host = *old_mac;
  pairing.key = *key;
  pairing.host_id = *host_id;
  pairing.name = "Studio";
  pairing.addresses = {*old_mac};
  if (auto saved = save_launcher_pairing(data_folder, pairing); !saved) return saved.failure();

  usb::Settings usb;
  usb.mode = Mode::both;
  const FakeMixerIdentity identity;
  // Just the name comes from the environment; model and firmware are FakeMixerIdentity's defaults.
  usb.observed_mixer = ObservedMixer{*console_name, identity.model, identity.firmware};
  return save_usb_settings(data_folder / "usb.json", usb);
}

}  // namespace veltar::testing
