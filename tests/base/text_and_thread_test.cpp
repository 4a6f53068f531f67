/*
 * Covers three small helpers apart from each other: trimming and counting UTF-8 text, shortening
 * thread names to what the operating system keeps, and a clock for tests that moves only by
 * request.
 */
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/thread_name.h"
#include "base/utf8.h"

namespace veltar {
namespace {

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode_white_space(" \t mac.local \r\n"), "mac.local");
  EXPECT_EQ(trim_unicode_white_space("\xC2\xA0mac\xE3\x80\x80"), "mac");  // no-break space, ideographic space
  EXPECT_EQ(trim_unicode_white_space("\xE2\x80\x8B" "mac"), "\xE2\x80\x8B" "mac");  // zero-width space is not white space
  EXPECT_EQ(trim_unicode_white_space("  "), "");
  EXPECT_EQ(trim_unicode_white_space("a b"), "a b");
}

TEST(Utf8, ValidatesAndCounts) {
  // Counts characters, not bytes: six for "Zomer " with its space, one for the two-byte letter and
  // one for the four-byte emoji make 8.
  EXPECT_EQ(utf8_length("Zomer \xC3\xA9\xF0\x9F\x8E\xB8"), 8u);
  EXPECT_FALSE(utf8_length("\xED\xA0\x80").has_value());  // surrogate
  EXPECT_FALSE(utf8_length("\xE2\x82").has_value());      // cut short
  EXPECT_FALSE(utf8_length("\xF4\x90\x80\x80").has_value());  // past U+10FFFF
}

TEST(ThreadName, OperatingSystemKeepsAtMost15BytesWithoutSplittingACharacter) {
  EXPECT_EQ(os_thread_name("recorder-usb"), "recorder-usb");
  EXPECT_EQ(os_thread_name("veltar-suite-profile"), "veltar-suite-pr");
  EXPECT_EQ(os_thread_name("recorder-vindrel-metadata"), "recorder-vindre");
  // The 14 letters leave one byte, but the last character needs two, so it is dropped whole and 14
  // bytes remain.
  EXPECT_EQ(os_thread_name("abcdefghijklmn\xC3\xA9"), "abcdefghijklmn");
}

TEST(ManualClock, MovesOnlyWhenToldOrSleptOn) {
  ManualClock clock;
  const auto start = clock.now();
  EXPECT_EQ(clock.now(), start);
  clock.advance(std::chrono::seconds(2));
  // Sleeping moves the clock itself, so 2000 ms advanced plus 500 ms slept gives 2500 ms.
  clock.sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(clock.now() - start, std::chrono::milliseconds(2500));
}

}  // namespace
}  // namespace veltar
