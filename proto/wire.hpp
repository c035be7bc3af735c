// The compact binary encoding of every wire record: unsigned LEB128 integers,
// little-endian f32, one-byte booleans, length-prefixed texts, byte strings and
// lists, tagged optionals, enumerations as a variant index followed by the
// variant's fields, and records as their fields in declaration order (read
// through Boost.PFR, so a record's field list is declared once, by the struct).
//
// Supported field types: bool, std::uint16_t, std::uint32_t, std::uint64_t,
// float, std::string (UTF-8 text), Bytes (byte string), std::vector<T> (list),
// std::array<std::uint8_t, N> (fixed bytes), std::optional<T>, enums declaring
// `constexpr std::uint32_t wire_enum_size(E)` next to them, std::variant of
// records (enumerations with fields), and aggregates of these.
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <boost/pfr/core.hpp>

#include "base/big_endian.hpp"
#include "base/error.hpp"
#include "proto/frame_limit.hpp"

namespace norvale::proto {

using Bytes = std::vector<std::uint8_t>;

enum class DecodeFailure { UnexpectedEnd, BadVarint, BadBool, BadUtf8, BadOptionTag, UnknownVariant };

std::string_view decode_failure_text(DecodeFailure failure);
inline Error decode_error(DecodeFailure failure) { return Error(std::string(decode_failure_text(failure))); }

// A field-less enumeration that travels as its index; `wire_enum_size` is
// found by argument-dependent lookup.
template <class E>
concept WireEnum = std::is_enum_v<E> && requires {
    { wire_enum_size(E{}) } -> std::convertible_to<std::uint32_t>;
};

namespace wire {

// A decoder's view of one payload: the borrowed bytes and the read position.
struct Reader {
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;

    std::size_t remaining() const { return data.size() - pos; }
};

using Status = std::expected<void, DecodeFailure>;

void put_varint(Bytes& out, std::uint64_t value);

// Reads an unsigned LEB128 number of at most `max_bytes` bytes whose last
// permitted byte must not exceed `last_byte_max`.
Status get_varint(Reader& in, std::uint64_t& value, int max_bytes, std::uint8_t last_byte_max);

// Reads a length and checks that at least that many bytes remain.
Status get_length(Reader& in, std::uint64_t& length);

// How many elements of `element_size` bytes a list may reserve ahead for an
// announced `count`: nothing when the count exceeds the bytes left, else at
// most 1 MiB worth.
std::size_t reserve_hint(std::uint64_t count, std::size_t bytes_left, std::size_t element_size);

Status get_text(Reader& in, std::string& text);
Status get_bytes(Reader& in, Bytes& bytes);

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_variant : std::false_type {};
template <class... T>
struct is_variant<std::variant<T...>> : std::true_type {};
template <class T>
struct is_byte_array : std::false_type {};
template <std::size_t N>
struct is_byte_array<std::array<std::uint8_t, N>> : std::true_type {};

template <class T>
inline constexpr bool is_record = std::is_aggregate_v<T> && std::is_class_v<T> && !is_byte_array<T>::value;

template <class T>
void encode_value(Bytes& out, const T& value);
template <class T>
Status decode_value(Reader& in, T& value);

// Decodes the fields of alternative `index` (already checked) into `value`.
template <class V, std::size_t... I>
Status decode_alternative(Reader& in, V& value, std::size_t index, std::index_sequence<I...>) {
    using Decoder = Status (*)(Reader&, V&);
    static constexpr Decoder decoders[] = {
        [](Reader& r, V& v) -> Status { return decode_value(r, v.template emplace<I>()); }...};
    return decoders[index](in, value);
}

template <class T>
void encode_value(Bytes& out, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        out.push_back(value ? 1 : 0);
    } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                         std::is_same_v<T, std::uint64_t>) {
        put_varint(out, value);
    } else if constexpr (std::is_same_v<T, float>) {
        static_assert(std::numeric_limits<float>::is_iec559);
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes>) {
        put_varint(out, value.size());
        out.insert(out.end(), value.begin(), value.end());
    } else if constexpr (is_vector<T>::value) {
        put_varint(out, value.size());
        for (const auto& element : value) encode_value(out, element);
    } else if constexpr (is_byte_array<T>::value) {
        out.insert(out.end(), value.begin(), value.end());
    } else if constexpr (is_optional<T>::value) {
        out.push_back(value ? 1 : 0);
        if (value) encode_value(out, *value);
    } else if constexpr (WireEnum<T>) {
        put_varint(out, static_cast<std::uint32_t>(value));
    } else if constexpr (is_variant<T>::value) {
        put_varint(out, value.index());
        std::visit([&](const auto& alternative) { encode_value(out, alternative); }, value);
    } else if constexpr (is_record<T>) {
        boost::pfr::for_each_field(value, [&](const auto& field) { encode_value(out, field); });
    } else {
        static_assert(sizeof(T) == 0, "no wire encoding for this type");
    }
}

inline Status decode_bool(Reader& in, bool& value) {
    if (in.remaining() < 1) return std::unexpected(DecodeFailure::UnexpectedEnd);
    const std::uint8_t byte = in.data[in.pos++];
    if (byte > 1) return std::unexpected(DecodeFailure::BadBool);
    value = byte == 1;
    return {};
}

// An unsigned integer as a varint no longer than its width allows.
template <class T>
Status decode_unsigned(Reader& in, T& value) {
    constexpr int max_bytes = sizeof(T) == 2 ? 3 : sizeof(T) == 4 ? 5 : 10;
    constexpr std::uint8_t last_byte_max = sizeof(T) == 2 ? 0x03 : sizeof(T) == 4 ? 0x0F : 0x01;
    std::uint64_t wide = 0;
    if (auto status = get_varint(in, wide, max_bytes, last_byte_max); !status) return status;
    value = static_cast<T>(wide);
    return {};
}

inline Status decode_float(Reader& in, float& value) {
    if (in.remaining() < 4) return std::unexpected(DecodeFailure::UnexpectedEnd);
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(in.data[in.pos++]) << (8 * i);
    value = std::bit_cast<float>(bits);
    return {};
}

// A count, then its elements; the count reserves no more than the bytes left
// could hold.
template <class T>
Status decode_list(Reader& in, T& value) {
    using Element = typename T::value_type;
    static_assert(!std::is_empty_v<Element>, "a list element must occupy wire bytes");
    std::uint64_t count = 0;
    if (auto status = get_varint(in, count, 10, 0x01); !status) return status;
    value.clear();
    value.reserve(reserve_hint(count, in.remaining(), sizeof(Element)));
    for (std::uint64_t i = 0; i < count; ++i) {
        if (auto status = decode_value(in, value.emplace_back()); !status) return status;
    }
    return {};
}

template <class T>
Status decode_optional(Reader& in, T& value) {
    if (in.remaining() < 1) return std::unexpected(DecodeFailure::UnexpectedEnd);
    const std::uint8_t tag = in.data[in.pos++];
    if (tag == 0) {
        value.reset();
        return {};
    }
    if (tag != 1) return std::unexpected(DecodeFailure::BadOptionTag);
    return decode_value(in, value.emplace());
}

template <class T>
Status decode_enum(Reader& in, T& value) {
    std::uint32_t index = 0;
    if (auto status = decode_value(in, index); !status) return status;
    if (index >= static_cast<std::uint32_t>(wire_enum_size(T{}))) {
        return std::unexpected(DecodeFailure::UnknownVariant);
    }
    value = static_cast<T>(index);
    return {};
}

template <class T>
Status decode_variant(Reader& in, T& value) {
    std::uint32_t index = 0;
    if (auto status = decode_value(in, index); !status) return status;
    constexpr std::size_t alternatives = std::variant_size_v<T>;
    if (index >= alternatives) return std::unexpected(DecodeFailure::UnknownVariant);
    return decode_alternative(in, value, index, std::make_index_sequence<alternatives>{});
}

template <class T>
Status decode_value(Reader& in, T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return decode_bool(in, value);
    } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                         std::is_same_v<T, std::uint64_t>) {
        return decode_unsigned(in, value);
    } else if constexpr (std::is_same_v<T, float>) {
        return decode_float(in, value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return get_text(in, value);
    } else if constexpr (std::is_same_v<T, Bytes>) {
        return get_bytes(in, value);
    } else if constexpr (is_vector<T>::value) {
        return decode_list(in, value);
    } else if constexpr (is_byte_array<T>::value) {
        if (in.remaining() < value.size()) return std::unexpected(DecodeFailure::UnexpectedEnd);
        for (auto& byte : value) byte = in.data[in.pos++];
        return {};
    } else if constexpr (is_optional<T>::value) {
        return decode_optional(in, value);
    } else if constexpr (WireEnum<T>) {
        return decode_enum(in, value);
    } else if constexpr (is_variant<T>::value) {
        return decode_variant(in, value);
    } else if constexpr (is_record<T>) {
        Status status;
        boost::pfr::for_each_field(value, [&](auto& field) {
            if (status) status = decode_value(in, field);
        });
        return status;
    } else {
        static_assert(sizeof(T) == 0, "no wire decoding for this type");
    }
}

}  // namespace wire

// The payload encoding of `value`; encoding cannot fail.
template <class T>
Bytes encode(const T& value) {
    Bytes out;
    wire::encode_value(out, value);
    return out;
}

// Decodes one `T` from the start of `payload`; bytes after it are ignored.
template <class T>
Result<T> decode(std::span<const std::uint8_t> payload) {
    wire::Reader in{payload};
    T value{};
    if (auto status = wire::decode_value(in, value); !status) return std::unexpected(decode_error(status.error()));
    return value;
}

// The frame of `value`, ready to be written in one piece; refused with the
// reader's text when the payload is longer than a reader accepts.
template <class T>
Result<Bytes> encode_frame(const T& value) {
    Bytes out(4, 0);
    wire::encode_value(out, value);
    const std::size_t length = out.size() - 4;
    if (length > max_frame_length) return std::unexpected(frame_too_large(length));
    big_endian::store32(std::span<std::uint8_t, 4>(out.data(), 4), static_cast<std::uint32_t>(length));
    return out;
}

}  // namespace norvale::proto
