#include "proto/wire.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"

namespace norvale::proto {

std::string_view decode_failure_text(DecodeFailure failure) {
    switch (failure) {
        case DecodeFailure::UnexpectedEnd: return "Hit the end of buffer, expected more data";
        case DecodeFailure::BadVarint: return "Found a varint that did not terminate within its size limit";
        case DecodeFailure::BadBool: return "Found a bool that wasn't 0 or 1";
        case DecodeFailure::BadUtf8: return "Tried to parse invalid utf-8";
        case DecodeFailure::BadOptionTag: return "Found an Option discriminant that wasn't 0 or 1";
        case DecodeFailure::UnknownVariant: return "Found an enum variant index that is out of range";
    }
    return "unknown decoding failure";
}

Error frame_too_large(std::uint64_t length) { return Error(fmt::format("çerçeve çok büyük: {}", length)); }

namespace wire {

void put_varint(Bytes& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

Status get_varint(Reader& in, std::uint64_t& value, int max_bytes, std::uint8_t last_byte_max) {
    value = 0;
    for (int i = 0; i < max_bytes; ++i) {
        if (in.remaining() == 0) return std::unexpected(DecodeFailure::UnexpectedEnd);
        const std::uint8_t byte = in.data[in.pos++];
        if (i == max_bytes - 1 && byte > last_byte_max) return std::unexpected(DecodeFailure::BadVarint);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) return {};
    }
    return std::unexpected(DecodeFailure::BadVarint);  // unreachable: the last byte's bound clears 0x80
}

Status get_length(Reader& in, std::uint64_t& length) {
    if (auto status = get_varint(in, length, 10, 0x01); !status) return status;
    if (length > in.remaining()) return std::unexpected(DecodeFailure::UnexpectedEnd);
    return {};
}

std::size_t reserve_hint(std::uint64_t count, std::size_t bytes_left, std::size_t element_size) {
    if (count > bytes_left) return 0;
    constexpr std::size_t budget = std::size_t{1} << 20;
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, budget / std::max<std::size_t>(element_size, 1)));
}

Status get_text(Reader& in, std::string& text) {
    std::uint64_t length = 0;
    if (auto status = get_length(in, length); !status) return status;
    const std::string_view bytes(reinterpret_cast<const char*>(in.data.data() + in.pos), length);
    if (!text::is_valid_utf8(bytes)) return std::unexpected(DecodeFailure::BadUtf8);
    text.assign(bytes);
    in.pos += length;
    return {};
}

Status get_bytes(Reader& in, Bytes& bytes) {
    std::uint64_t length = 0;
    if (auto status = get_length(in, length); !status) return status;
    const auto begin = in.data.begin() + static_cast<std::ptrdiff_t>(in.pos);
    bytes.assign(begin, begin + static_cast<std::ptrdiff_t>(length));
    in.pos += length;
    return {};
}

}  // namespace wire
}  // namespace norvale::proto
