// Fuzzes the DeviceProof decoder.
#include "proto/fuzz/round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return norvale::proto::fuzz::check_round_trip(data, size, &norvale::proto::decode_device_proof);
}
