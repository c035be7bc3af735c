// A fresh process for the tests without a Secret Service, since libsecret
// keeps the first connection a process makes: stores the password given for
// the target given, then reads, tests and deletes it, printing one line for
// each outcome.
#include <cstdio>

#include "core/cihazlar/saved_devices.hpp"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    using namespace norvale::cihazlar;
    const auto stored = store_saved_password(argv[1], argv[2]);
    std::printf("store: %s\n", stored ? "ok" : stored.error().full_text().c_str());
    std::printf("read: %s\n", read_saved_password(argv[1]).value_or("nothing").c_str());
    std::printf("has: %s\n", has_saved_password(argv[1]) ? "yes" : "no");
    delete_saved_password(argv[1]);
    std::puts("deleted");
    return 0;
}
