// The two signed requests to the launcher service on the recording Mac: the
// identity check on GET /health and the REAPER start on POST /v1/reaper/start,
// both on port 17769 over plain HTTP, without proxy or redirects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "core/src/launcher/launcher_pairing.h"
#include "core/src/launcher/launcher_proof.h"

namespace veltar {

inline constexpr std::uint16_t launcher_port = 17769;
inline constexpr std::size_t launcher_answer_limit = 8192;
inline constexpr std::size_t launcher_name_limit = 320;
inline constexpr const char* launcher_protocol = "veltar-reaper-launch-1";

inline constexpr const char* launcher_clock_text = "Controleer de toestelklok";
inline constexpr const char* launcher_health_client_text = "Mac-controle niet beschikbaar";
inline constexpr const char* launcher_unreachable_text = "Mac-startdienst niet bereikbaar";
inline constexpr const char* launcher_refuses_text = "Mac-startdienst weigert de koppeling";
inline constexpr const char* launcher_health_interrupted_text = "Mac-controle onderbroken";
inline constexpr const char* launcher_answer_too_large_text = "Mac-antwoord te groot";
inline constexpr const char* launcher_answer_invalid_text = "Mac-antwoord ongeldig";
inline constexpr const char* launcher_protocol_refused_text = "Geen Recorder-startdienst";
inline constexpr const char* launcher_identity_missing_text = "Mac-identiteit ontbreekt";
inline constexpr const char* launcher_name_missing_text = "Mac-naam ontbreekt";
inline constexpr const char* launcher_identity_invalid_text = "Ongeldige Mac-identiteit";
inline constexpr const char* launcher_identity_unproven_text = "Mac-identiteit is niet geverifieerd";
inline constexpr const char* launcher_other_mac_text = "Deze Mac hoort niet bij de bewaarde startkoppeling";
inline constexpr const char* launcher_other_host_text = "De Reaper-startdienst hoort bij een ander Mac-adres";
inline constexpr const char* launcher_start_client_text = "Startverbinding kon niet worden gemaakt";
inline constexpr const char* launcher_start_unreachable_text =
    "Mac-startdienst niet bereikbaar. Controleer of de Mac aan en wakker is.";
inline constexpr const char* launcher_repair_text =
    "De Reaper-startkoppeling is ongeldig. Koppel de startdienst opnieuw.";
inline constexpr const char* reaper_open_failed_text = "De Mac kon Reaper niet openen. Controleer Reaper op de Mac.";

// Where the launcher listens and whose wall time stamps the requests. The
// program always uses the launcher's port; tests point it at a fake's port.
struct LauncherLink {
  std::uint16_t port = launcher_port;
  Clock* clock = &system_clock();
};

// A Mac whose launcher proved its identity. The key is the one the proof was
// checked with, so that a later choice notices a pairing changed meanwhile;
// it never leaves the program.
struct Resolved {
  std::string host;
  std::string host_id;
  std::string name;
  std::string key;
  bool operator==(const Resolved&) const = default;
};

// A proven Mac, nothing for an older launcher without identity, or a text.
using LauncherIdentity = Result<std::optional<Resolved>>;

// Asks the launcher at address for its identity; at most about 0.7 s.
LauncherIdentity check_launcher_health(const launcher::Config& pairing, std::string_view address,
                                       const LauncherLink& link = {});

// Checks a parsed identity answer against the pairing and the request's stamp.
LauncherIdentity verify_launcher_identity(const launcher::Config& pairing, std::string_view address, const Json& answer,
                                          const LauncherStamp& stamp);

// Asks the paired launcher at address to open REAPER; sent at most once.
Status request_reaper_start(const std::filesystem::path& data_folder, std::string_view address,
                            const LauncherLink& link = {});

}  // namespace veltar
