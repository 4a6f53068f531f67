// The test programs' entry: before any test runs, HOME and the XDG data folder
// point into the build tree, so that no test can touch the real user's files,
// however the test program is started (by ctest or by hand). The locale comes
// from the environment, as the program's own start takes it, so that a run
// with LC_ALL=nl_NL.UTF-8 tests under the Dutch desktop's comma decimal mark.
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // Threads that end on their own (the program does not join them at exit)
  // may still be using OpenSSL when the process ends; its clean-up at exit
  // would free its caches under them and leave what they make unreachable.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  const std::filesystem::path home = VELTAR_TEST_HOME;
  std::filesystem::create_directories(home / ".local" / "share");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
  setenv("VELTAR_SOURCE_DIR", VELTAR_TEST_SOURCE_DIR, 1);
  setenv("VELTAR_BINARY_DIR", VELTAR_TEST_BINARY_DIR, 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
