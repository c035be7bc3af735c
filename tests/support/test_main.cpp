// The main of every test executable. The program ignores SIGPIPE in every
// process, so a write to a pipe or socket whose reader is gone fails with
// EPIPE instead of ending it; its tests run under the same rule, or a child
// that exits before reading its input would kill the whole test executable.
#include <gmock/gmock.h>

#include "base/thread.hpp"

int main(int argc, char** argv) {
    norvale::ignore_sigpipe();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
