// Changing mixer settings for a USB activity so that they can always be put
// back: every change is journaled on disk before it is sent, confirmed by
// reading it back, and restored in reverse order only where the mixer still
// holds what the worker wrote.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/src/usb/usb_worker.h"
#include "core/src/usb_osc/codec/osc_value.h"

namespace veltar {

inline constexpr const char* previous_session_first_text = "Herstel eerst de vorige USB-sessie";
inline constexpr const char* journal_missing_text = "USB-herstelbestand ontbreekt";
inline constexpr const char* closing_keeps_journal_text = "Recorder sluit af; herstel blijft bewaard";
inline constexpr const char* other_mixer_journal_text = "USB-herstel hoort bij een andere mixer; niets teruggezet";
inline constexpr const char* linked_values_differ_text =
    "Gekoppelde USB-parameters zijn ongelijk; niets gewijzigd. Controleer Aux 7/8 en de stereo-buslinks";
inline constexpr const char* stereo_link_changed_text =
    "Stereo-koppeling extern gewijzigd; herstel niet toegepast. Controleer Aux 7/8 en buslinks";

using MixerTarget = std::pair<std::string, OscValue>;

// Reads each address (nothing is written) into a group; linked settings that
// already differ on the mixer are refused.
Result<Group> plan_group(UsbWorker& worker, const std::vector<MixerTarget>& targets);

// Plans the groups in order as plan_group does, with their reads asked a
// handful at a time in one exchange rather than one by one; the first failure
// in that order is given.
Result<std::vector<Group>> plan_groups(UsbWorker& worker, const std::vector<std::vector<MixerTarget>>& targets);

// Reads the addresses in one exchange; each answer is judged by the caller in
// its own order, as a read of its own would be (single_value).
Result<MixerAnswers> read_together(UsbWorker& worker, const std::vector<std::string>& addresses);

// The nine stereo-link settings a "play" or "sample" journal guards.
std::vector<std::string> journal_guard_paths();

// Opens the journal and writes it to disk. When the save fails the journal
// stays held, so no further activity starts before a restore.
Status begin_journal(UsbWorker& worker, const std::string& kind, std::vector<Group> groups,
                     std::optional<std::string> title = std::nullopt);

// Applies the groups in order, each read before and after; stops before the
// next group when the worker is asked to stop.
Status apply_journal(UsbWorker& worker);

Status check_journal_guards(UsbWorker& worker);

// The held journal was written on the connected console, in the one form this
// program restores; the identity is read afresh. Nothing is taken from a
// journal (a restore, a cut-off take) before this holds.
Status check_journal_console(UsbWorker& worker);

// Puts back what the journal changed, last group first, on the same mixer with
// an idle tape; settings changed by hand meanwhile are not written, and those
// the console still holds afterwards are named in the notice. Each handled
// group is saved as done, so a cut-short restore resumes.
Status restore_mixer_settings(UsbWorker& worker);

}  // namespace veltar
