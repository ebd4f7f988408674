// The main of test programs that run the whole client with its sound: after the tests it leaves
// without running the destructors of static objects. The sound library's own static clean-up at
// exit can abort on an assertion inside its main loop while its thread still runs, after every
// test has passed; what is tested ends with the last test, not with the process's tear-down.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(result);
}
