// Small helpers shared by the settings, the saved and known devices and the
// connection code: target normalisation, passwords and their digest, random
// values, this computer's name, the clock, and keeping a damaged record aside.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace norvale::config {

// The lookup key of a target: trimmed; only digits and blanks → the digits;
// anything else → lower-cased (Unicode).
std::string normalize_target(std::string_view target);

// A one-time password: 8 characters of "abcdefghjkmnpqrstuvwxyz23456789".
std::string random_password();

// SHA-256 of the label and the trimmed password, as 64 lower-case hex digits.
std::string password_key(std::string_view password);

// 8 random bytes as 16 lower-case hex digits: the key of a new saved device.
std::string new_saved_device_key();

// A new device ID: a number from 100000000 to 999999999 in decimal.
std::string random_device_id();

// 32 random bytes as 64 lower-case hex digits: a new secret.
std::string random_secret();

// Cryptographically secure random bytes, a uniform draw below `bound` and a
// 64-bit number (ids of sessions, requests and transfers), from libsodium.
void random_bytes(std::span<std::uint8_t> out);
std::uint32_t random_uniform(std::uint32_t bound);
std::uint64_t random_u64();

// `bytes` as lower-case hexadecimal, two digits per byte, high half first.
std::string lower_hex(std::span<const std::uint8_t> bytes);

// This computer's name: `COMPUTERNAME` when set ("norvale" when empty), else
// the host name cleaned by `clean_host_name`. Never empty.
std::string device_name();
// The host name as a name: trimmed, every trailing ".local" removed,
// "norvale" when nothing is left or the text is not UTF-8.
std::string clean_host_name(std::string_view host_name);

// Whole seconds since 1970-01-01 UTC; 0 when the clock reads earlier.
std::uint64_t unix_now();
std::uint64_t unix_seconds(std::chrono::system_clock::time_point at);

// "<stem>.lock" beside `path`: the cross-process lock every change of that
// file holds.
std::filesystem::path lock_file_of(const std::filesystem::path& path);

// Renames a record file that exists but cannot be read or understood to
// "<name>.bozuk" before a new record takes its place, and says so in the log.
Result<void> keep_damaged_aside(const std::filesystem::path& path);

}  // namespace norvale::config
