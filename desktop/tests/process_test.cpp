#include "system/process.h"

#include <gtest/gtest.h>

namespace halvo::sys {
namespace {

// A long-lived child (the browser behind the opener) must not grow the shell's memory.
TEST(RunProcess, KeepsAtMostTheCapOfAChattyChildButDrainsItAll) {
    auto run = runProcess({"sh", "-c", "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2"});
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->exitCode, 0);
    EXPECT_EQ(run->output.size(), kMaxCapturedBytes);
    EXPECT_EQ(run->errors.size(), kMaxCapturedBytes);
}

}  // namespace
}  // namespace halvo::sys
