// "sample-source.json": the leader's sample choice outlives restarts. It is
// loaded once at start (falling back to "sample-source.previous"), and a new
// choice replaces the stored one only when it takes precedence.
#pragma once

#include <filesystem>
#include <optional>

#include "base/file_ops.h"
#include "base/result.h"
#include "core/src/sample_control/sample_choice.h"

namespace veltar {

// The stored choice and its file. Shared behind one mutex held by its users;
// a save runs wholly under that lock.
struct SampleSource {
  std::filesystem::path path;  // full path of "sample-source.json"
  std::optional<Choice> choice;
};

inline constexpr const char* sample_source_file_name = "sample-source.json";
inline constexpr std::size_t max_sample_choice_bytes = 8192;

inline constexpr const char* choice_unreadable_text = "Samplekeuze niet leesbaar";
inline constexpr const char* choice_too_big_text = "Samplekeuze te groot";
inline constexpr const char* choice_damaged_text = "Samplekeuze beschadigd";
inline constexpr const char* choice_not_saved_text = "Samplekeuze niet opgeslagen";
inline constexpr const char* choice_not_saved_kept_text = "Samplekeuze niet opgeslagen; vorige keuze behouden";

// One stored file: its valid choice, or the fixed text of what is wrong with it.
Result<Choice> read_choice_file(const std::filesystem::path& path);

// The file's choice; when the file is missing or fails, the previous copy's
// (and then that copy's text when it fails too; a missing copy is
// "Samplekeuze niet leesbaar"). Neither file present: no choice, no error.
// Never writes, deletes or renames a file.
Result<SampleSource> load_sample_choice(const std::filesystem::path& path);

// true: the new choice was written and is now the source's; false: the stored
// one takes precedence and stays, nothing written. Within one scope the newer
// leader stamp (milliseconds, counter, choice text, leader text) wins, and at
// an equal stamp a higher revision. On a failure the source keeps its choice;
// when the final rename fails the previous copy is moved back into place.
Result<bool> save_sample_choice(SampleSource& source, const Choice& choice, FileOps& ops = real_file_ops());

}  // namespace veltar
