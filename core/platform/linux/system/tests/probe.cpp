// A second process for the single-instance tests: takes the lock named by its
// first argument, and when another process holds it, asks the window titled by
// its second argument to come to the front. Prints "first" or "second".
#include <cstdio>

#include "core/platform/system.hpp"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const auto instance = norvale::platform::single_instance_lock(argv[1]);
    if (!instance.first) norvale::platform::raise_window(argv[2]);
    std::puts(instance.first ? "first" : "second");
    return 0;
}
