// The engine's Mac checks: when a search for the recording Mac starts, taking
// in its one result, and applying it to the launcher view, the pairing, the
// settings and the Mac address, with the schedule of the next check.
#include <algorithm>
#include <chrono>

#include "core/src/engine/engine.h"
#include "core/src/launcher/launcher_choice.h"
#include "core/src/launcher/launcher_pairing.h"

namespace veltar {

namespace {

using namespace std::chrono_literals;

constexpr const char* wait_for_command_text = "Wacht op de huidige Recorder-opdracht voordat je de Mac kiest";
constexpr const char* search_interrupted_text = "Zoeken naar de opname-Mac onderbroken";
constexpr const char* host_changed_text = "Mac-adres is intussen gewijzigd; zoekresultaat niet toegepast";
constexpr const char* no_settings_folder_text = "Instellingenmap ontbreekt";
constexpr const char* legacy_kept_text = "Deze oudere startdienst blijft via het handmatige Mac-adres werken.";
constexpr const char* not_found_text =
    "Bekende opname-Mac nog niet gevonden. Kies een geverifieerde Mac of controleer het adres.";
constexpr const char* moved_notice = "De bekende opname-Mac is op een nieuw adres gevonden. Opnamevolgen blijft uit.";

constexpr auto check_interval = 30s;
constexpr auto verified_interval = 60s;

// The launcher view as an object, whatever the state held before.
Json& launcher_view(RecorderState& state) {
  if (!state.launcher.is_object()) state.launcher = Json::object();
  return state.launcher;
}

// 10 s after the first failure in a row, 20 s after the second, 30 s from the third on.
std::chrono::seconds back_off(std::uint32_t failures) {
  const std::uint32_t doubling = std::min<std::uint32_t>(failures, 3);
  return std::min(std::chrono::seconds(5 << doubling), std::chrono::seconds(30));
}

}  // namespace

void Engine::check_launcher(const Pass& pass) {
  const bool request = pass.chosen_host.has_value() || pass.search_asked;
  bool wanted = request;
  if (now() >= next_launcher_check_) {
    next_launcher_check_ = now() + check_interval;
    // Unasked, only a paired launcher is worth looking for.
    if (!request) wanted = load_launcher_pairing(data_folder_).ok();
  }
  // One search at a time; a request meanwhile is left to the running one.
  if (wanted && !search_ && !held_search_) {
    if (pass.queued_command || !pass.can_send) {
      if (request) {
        std::lock_guard lock(launch_.state->mutex);
        Json& view = launcher_view(launch_.state->state);
        view["searching"] = false;
        view["error"] = wait_for_command_text;
      }
    } else {
      start_search(pass);
    }
  }
  take_search_result();
  if (held_search_ && !pass.queued_command && pass.can_send) apply_search_result();
}

void Engine::start_search(const Pass& pass) {
  bool connected = false;
  {
    std::lock_guard lock(launch_.state->mutex);
    connected = launch_.state->state.connected;
    launcher_view(launch_.state->state)["searching"] = true;
  }
  auto [sender, receiver] = make_unbounded_channel<MacSearchResult>();
  // Its result, or the search thread's end, ends the engine's pause at once.
  receiver.attach_wake_signal(wake_);
  const bool chosen = pass.chosen_host.has_value();
  MacSearchRequest request{std::move(sender), data_folder_, pass.chosen_host, pass.search_asked, connected};
  Status started =
      runtime_.start_mac_search ? runtime_.start_mac_search(std::move(request)) : Status(fail(search_interrupted_text));
  if (started) {
    search_ = RunningSearch{std::move(receiver), launch_.settings.host, chosen};
  } else {
    held_search_ = SearchHold{launch_.settings.host, chosen, started.failure()};
  }
}

void Engine::take_search_result() {
  if (!search_) return;
  auto message = search_->result.try_receive();
  // A thread that ended without a word may still have sent just before.
  if (!message && search_->result.senders_gone()) {
    message = search_->result.try_receive();
    if (!message) message = MacSearchResult(fail(search_interrupted_text));
  }
  if (!message) return;
  held_search_ = SearchHold{std::move(search_->host_at_start), search_->chosen, std::move(*message)};
  search_.reset();
}

void Engine::apply_search_result() {
  SearchHold hold = std::move(*held_search_);
  held_search_.reset();
  std::optional<std::string> error;
  bool verified = false;

  if (launch_.settings.host != hold.host_at_start) {
    error = host_changed_text;
  } else if (!hold.result) {
    error = hold.result.error();
  } else {
    const std::vector<Resolved>& macs = hold.result->macs;
    std::optional<Resolved> chosen;
    {
      std::lock_guard lock(launch_.state->mutex);
      Json& view = launcher_view(launch_.state->state);
      view["candidates"] = candidates_to_json(macs);
      view["legacy"] = hold.result->legacy;
      if (hold.chosen) {
        if (!macs.empty()) chosen = macs.front();
      } else {
        chosen = find_paired_candidate(data_folder_, macs);
      }
    }
    if (chosen) {
      const std::filesystem::path folder = launch_.settings_file.parent_path();
      if (folder.empty()) {
        error = no_settings_folder_text;
      } else {
        const bool same = chosen->host == launch_.settings.host;
        Settings changed = launch_.settings;
        changed.host = chosen->host;
        if (auto saved = save_host_change([&] { return apply_launcher_choice(folder, *chosen); }, changed); !saved) {
          error = saved.error();
        } else {
          std::lock_guard lock(launch_.state->mutex);
          RecorderState& state = launch_.state->state;
          state.launcher = build_launcher_view(folder);
          if (!same) {
            move_to_host(state, chosen->host);
            state.start_notice = moved_notice;
          }
          verified = true;
        }
      }
    }
  }

  std::lock_guard lock(launch_.state->mutex);
  Json& view = launcher_view(launch_.state->state);
  view["searching"] = false;
  if (!error && verified) {
    view["error"] = "";
    search_failures_ = 0;
    next_launcher_check_ = now() + verified_interval;
    return;
  }
  if (search_failures_ < UINT32_MAX) ++search_failures_;
  view["verified"] = false;
  if (error) {
    view["error"] = *error;
  } else {
    view["error"] = view.value("legacy", Json(false)) == true ? legacy_kept_text : not_found_text;
  }
  next_launcher_check_ = now() + back_off(search_failures_);
}

}  // namespace veltar
