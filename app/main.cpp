// The norvale executable. Its start-up and modes arrive with the application
// shell; until then it names itself.
#include <cstdio>

#include "base/thread.hpp"

int main() {
    norvale::ignore_sigpipe();
    std::printf("Norvale %s\n", NORVALE_VERSION);
    return 0;
}
