// The recorder's data folder for an evening on the virtual band network: the
// Mac it knew at an address where it is no more, its pairing with the
// launcher there, and the band's console as the mixer it last saw (by its
// identity, no address, so the program finds it by broadcast) with the
// record target "both". Read from the environment the band network script
// sets: VELTAR_TEST_KEY, VELTAR_TEST_STUDIO_ID, VELTAR_BAND_OLD_MAC and
// VELTAR_BAND_CONSOLE_NAME.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace veltar::testing {

// Writes nothing into a folder that already holds settings: a restart finds
// what the run before it left.
Status write_band_recorder_data(const std::filesystem::path& data_folder);

}  // namespace veltar::testing
