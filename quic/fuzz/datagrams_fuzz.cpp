// Fuzzes the endpoint's datagram entry: every input is a fresh World, fed
// its records in order; an assertion in ngtcp2 or GnuTLS, a sanitizer report
// or a server beyond its admission limits ends the run.
#include <cstddef>
#include <cstdint>

#include "quic/fuzz/world.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    norvale::quic::fuzz::use_repeatable_randomness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    norvale::quic::fuzz::World world;
    for (const auto& record : norvale::quic::fuzz::parse({data, size})) {
        world.deliver(record);
        world.check_limits();
    }
    return 0;
}
