// A second process for the single-instance tests. With a lock name and a
// title: takes the lock, and when another process holds it, asks the window
// of that title to come to the front; prints "first" or "second". With
// "--listen" and a title: listens for that window's raise requests, prints
// "listening" and waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "core/platform/system.hpp"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    if (std::string_view(argv[1]) == "--listen") {
        const auto listener = norvale::platform::listen_for_raise(argv[2], [] {});
        std::puts(listener ? "listening" : "failed");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    const auto instance = norvale::platform::single_instance_lock(argv[1]);
    if (!instance.first) norvale::platform::raise_window(argv[2]);
    std::puts(instance.first ? "first" : "second");
    return 0;
}
