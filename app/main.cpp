// The norvale executable. Its start-up and modes arrive with the application
// shell; until then it names itself.
#include <cstdio>

int main() {
    std::printf("Norvale %s\n", NORVALE_VERSION);
    return 0;
}
