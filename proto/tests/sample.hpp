// Generates a value of any wire type with every field set to a non-default
// value (distinct per field), so that round trips cover each field.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "proto/wire.hpp"

namespace norvale::proto::testing {

template <class V, std::size_t... I>
V sample_alternative(std::size_t index, unsigned seed, std::index_sequence<I...>);

template <class T>
T sample(unsigned seed) {
    if constexpr (std::is_same_v<T, bool>) {
        return seed % 2 == 0;
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return static_cast<std::uint16_t>(0xFFFF - seed);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return 0xFFFFFF00u + seed;
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return 0xFFFFFFFFFFFFFF00ull + seed;
    } else if constexpr (std::is_same_v<T, float>) {
        return -0.25f + static_cast<float>(seed);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "çğ İ " + std::to_string(seed);
    } else if constexpr (std::is_same_v<T, Bytes>) {
        return Bytes{static_cast<std::uint8_t>(seed), 0x00, 0xFF};
    } else if constexpr (wire::is_vector<T>::value) {
        using Element = typename T::value_type;
        return T{sample<Element>(seed + 1), sample<Element>(seed + 2)};
    } else if constexpr (wire::is_byte_array<T>::value) {
        T bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i);
        return bytes;
    } else if constexpr (wire::is_optional<T>::value) {
        return T{sample<typename T::value_type>(seed)};
    } else if constexpr (WireEnum<T>) {
        const std::uint32_t size = wire_enum_size(T{});
        return static_cast<T>(size - 1 - seed % size);
    } else if constexpr (wire::is_variant<T>::value) {
        return sample_alternative<T>(seed % std::variant_size_v<T>, seed,
                                     std::make_index_sequence<std::variant_size_v<T>>{});
    } else {
        T value{};
        unsigned field_seed = seed;
        boost::pfr::for_each_field(
            value, [&](auto& field) { field = sample<std::remove_cvref_t<decltype(field)>>(++field_seed); });
        return value;
    }
}

template <class V, std::size_t... I>
V sample_alternative(std::size_t index, unsigned seed, std::index_sequence<I...>) {
    V value;
    ((index == I ? (value = V(std::in_place_index<I>, sample<std::variant_alternative_t<I, V>>(seed)), true) : false) ||
     ...);
    return value;
}

// Calls `check(value)` for each alternative of the family `V`, once with
// default fields and once with sample fields.
template <class V, class Check>
void for_each_alternative(Check check) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (check(V(std::in_place_index<I>)), ...);
        (check(V(std::in_place_index<I>, sample<std::variant_alternative_t<I, V>>(static_cast<unsigned>(I)))), ...);
    }(std::make_index_sequence<std::variant_size_v<V>>{});
}

}  // namespace norvale::proto::testing
