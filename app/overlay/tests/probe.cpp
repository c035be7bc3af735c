// Stands in for the overlay: appends every line of its standard input to the
// file $NORVALE_OVERLAY_PROBE_LOG as it comes, then "EOF\n" at the end of its
// input, and ends.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main() {
    const char* log = std::getenv("NORVALE_OVERLAY_PROBE_LOG");
    if (log == nullptr) return 2;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::FILE* out = std::fopen(log, "a");
        if (out == nullptr) return 3;
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }
    std::FILE* out = std::fopen(log, "a");
    if (out == nullptr) return 3;
    std::fputs("EOF\n", out);
    std::fclose(out);
    return 0;
}
