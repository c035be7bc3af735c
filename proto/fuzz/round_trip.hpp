// The property every decoder fuzzer checks: whatever decodes re-encodes to a
// canonical form that is no longer than the input and decodes to the same
// value again; anything else aborts the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "proto/codec.hpp"

namespace norvale::proto::fuzz {

template <class T>
int check_round_trip(const std::uint8_t* data, std::size_t size, Result<T> (*decode)(std::span<const std::uint8_t>)) {
    const Result<T> decoded = decode(std::span(data, size));
    if (!decoded) return 0;
    const Bytes canonical = encode_message(*decoded);
    if (canonical.size() > size) std::abort();
    const Result<T> again = decode(canonical);
    if (!again || encode_message(*again) != canonical) std::abort();
    return 0;
}

}  // namespace norvale::proto::fuzz
