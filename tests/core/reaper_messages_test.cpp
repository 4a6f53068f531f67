/*
 * Fixes the exact JSON and paths that the client sends to REAPER. A command begins with its
 * action, complete_reaper_command then adds client, sequence number and session, and the path
 * carries the compact object percent-encoded as its last part. Keys come out in alphabetical
 * order, whatever the order in which they were added.
 */
#include "core/src/reaper/reaper_messages.h"

#include <gtest/gtest.h>

namespace veltar {
namespace {

constexpr const char* client_id = "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c";
constexpr const char* session_id = "0d9b7f6e-1c2a-4b3d-9e8f-7a6b5c4d3e2f";

TEST(ReaperCommand, PageCommandCarriesFourKeysInAlphabeticalOrder) {
  Json command = reaper_command("prepare_night");
  complete_reaper_command(command, client_id, 7, session_id);
  EXPECT_EQ(write_json(command), std::string(R"({"action":"prepare_night","client":")") + client_id +
                                     R"(","seq":7,"session":")" + session_id + R"("})");
}

TEST(ReaperCommand, SongStartCarriesTheSong) {
  // The title has quotes and a two-byte letter: the quotes are escaped in the JSON, the letter is
  // written as its raw UTF-8 bytes.
  const Song song{song_protocol, "s", 3, "Zomer \"live\" \xC3\xA9", 12, 245};
  Json command = song_start_command(song);
  // 18446744073709551615 is the largest 64-bit unsigned number; passing through a double or a
  // signed type would change its digits.
  complete_reaper_command(command, client_id, 18446744073709551615ULL, session_id);
  EXPECT_EQ(write_json(command), std::string(R"({"action":"song_start","client":")") + client_id +
                                     R"(","duration_s":245,"index":12,"seq":18446744073709551615,"session":")" +
                                     session_id + "\",\"title\":\"Zomer \\\"live\\\" \xC3\xA9\"}");
}

TEST(ReaperCommand, PathIsThePercentEncodedCompactObject) {
  Json command = reaper_command("song_stop");
  complete_reaper_command(command, "c", 1, "s");
  EXPECT_EQ(reaper_command_path(command),
            "SET/EXTSTATE/VELTAR/cmd/"
            "%7B%22action%22%3A%22song_stop%22%2C%22client%22%3A%22c%22%2C%22seq%22%3A1%2C%22session%22%3A%22s%22%7D");
}

TEST(ReaperHeartbeat, ClientSessionAndTick) {
  const Json heartbeat = reaper_heartbeat("c", "s", "t");
  EXPECT_EQ(write_json(heartbeat), R"({"client":"c","session":"s","tick":"t"})");
  EXPECT_EQ(
      reaper_heartbeat_path(heartbeat),
      "SET/EXTSTATE/VELTAR/heartbeat/%7B%22client%22%3A%22c%22%2C%22session%22%3A%22s%22%2C%22tick%22%3A%22t%22%7D");
}

}  // namespace
}  // namespace veltar
