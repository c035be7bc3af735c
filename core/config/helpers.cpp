#include "core/config/helpers.hpp"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/sodium.hpp"
#include "base/text.hpp"
#include "proto/labels.hpp"

namespace norvale::config {
namespace {

constexpr std::string_view password_alphabet = "abcdefghjkmnpqrstuvwxyz23456789";
constexpr std::string_view fallback_name = "norvale";

std::string valid_utf8(std::string_view text) {
    return text::is_valid_utf8(text) ? std::string(text) : text::decode_lossy(text);
}

}  // namespace

std::string normalize_target(std::string_view target) {
    const std::string valid = valid_utf8(target);
    const std::string_view trimmed = text::trim_space(valid);
    const bool digits_and_blanks =
        std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c == ' ' || (c >= '0' && c <= '9'); });
    if (digits_and_blanks) {
        std::string digits;
        std::copy_if(trimmed.begin(), trimmed.end(), std::back_inserter(digits), [](char c) { return c != ' '; });
        return digits;
    }
    return text::to_lower(trimmed);
}

void random_bytes(std::span<std::uint8_t> out) {
    ensure_sodium();
    ::randombytes_buf(out.data(), out.size());
}

std::uint64_t random_u64() {
    ensure_sodium();
    std::uint64_t value = 0;
    ::randombytes_buf(&value, sizeof value);
    return value;
}

std::uint32_t random_uniform(std::uint32_t bound) {
    ensure_sodium();
    return ::randombytes_uniform(bound);
}

std::string lower_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out += hex_digits[b >> 4];
        out += hex_digits[b & 0x0F];
    }
    return out;
}

std::string random_password() {
    std::string out;
    for (int i = 0; i < 8; ++i) out += password_alphabet[random_uniform(password_alphabet.size())];
    return out;
}

std::string password_key(std::string_view password) {
    ensure_sodium();
    const std::string valid = valid_utf8(password);
    const std::string_view trimmed = text::trim_space(valid);
    crypto_hash_sha256_state state;
    ::crypto_hash_sha256_init(&state);
    ::crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(proto::labels::password_digest.data()),
                                proto::labels::password_digest.size());
    ::crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(trimmed.data()), trimmed.size());
    std::uint8_t digest[crypto_hash_sha256_BYTES];
    ::crypto_hash_sha256_final(&state, digest);
    return lower_hex(digest);
}

std::string new_saved_device_key() {
    std::uint8_t bytes[8];
    random_bytes(bytes);
    return lower_hex(bytes);
}

std::string random_device_id() { return std::to_string(100000000 + random_uniform(900000000)); }

std::string random_secret() {
    std::uint8_t bytes[32];
    random_bytes(bytes);
    return lower_hex(bytes);
}

std::string clean_host_name(std::string_view host_name) {
    if (!text::is_valid_utf8(host_name)) return std::string(fallback_name);
    std::string_view name = text::trim_space(host_name);
    while (name.ends_with(".local")) name.remove_suffix(6);
    return name.empty() ? std::string(fallback_name) : std::string(name);
}

std::string device_name() {
    if (const char* env = std::getenv("COMPUTERNAME"); env != nullptr && text::is_valid_utf8(env)) {
        return *env == '\0' ? std::string(fallback_name) : std::string(env);
    }
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return std::string(fallback_name);
    return clean_host_name(buf);
}

std::uint64_t unix_now() { return unix_seconds(std::chrono::system_clock::now()); }

std::uint64_t unix_seconds(std::chrono::system_clock::time_point at) {
    const auto since = at.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::filesystem::path lock_file_of(const std::filesystem::path& path) {
    auto lock_file = path;
    lock_file.replace_extension(".lock");
    return lock_file;
}

Result<void> keep_damaged_aside(const std::filesystem::path& path) {
    auto aside = files::keep_aside(path);
    if (!aside) return std::unexpected(aside.error().wrap("okunamayan dosya kenara alınamadı"));
    log::warn("norvale_core::config", "okunamayan dosya kenara alındı",
              {{"dosya", path.string()}, {"yeni", aside->string()}});
    return {};
}

}  // namespace norvale::config
