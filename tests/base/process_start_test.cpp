#include "base/process_start.h"

#include <gtest/gtest.h>

namespace veltar {
namespace {

// The desktop's helpers (xdg-open) are named, not located: PATH finds them.
TEST(ProcessStart, FindsABareProgramNameOnThePathAndRefusesAnUnknownOne) {
  EXPECT_TRUE(start_detached_process({"true", {}, {}}).ok());
  EXPECT_FALSE(start_detached_process({"veltar-no-such-program", {}, {}}).ok());
}

}  // namespace
}  // namespace veltar
