// The server's settings: a JSON file (every key optional) and command-line
// flags that take precedence over it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "server/rendezvous.hpp"

namespace norvale::server {

inline constexpr std::uint16_t default_port = 24316;

// The JSON form of the settings; an absent key keeps its default.
struct SettingsFile {
    std::uint16_t port = default_port;
    // 0: the port after `port`, or any free port when `port` is 0 too.
    std::uint16_t relay_port = 0;
    std::string server_key;  // empty: clients need none
    std::string log = "info";
    std::uint32_t keepalive_seconds = 20;
    std::uint32_t missed_keepalives = 3;
    std::uint32_t registrations_per_address = 256;
    std::uint32_t introductions_per_second = 10;
    std::uint64_t relay_bytes_per_session = std::uint64_t{8} << 30;
    std::uint32_t relay_session_seconds = 12 * 3600;
    std::uint32_t relay_idle_seconds = 60;
    std::uint32_t relay_replies_per_second = 200;
    std::uint32_t introductions_per_target = 8;
    std::uint32_t introductions_per_address = 32;
    std::uint32_t online_ids_per_second = 1000;
    // The institution's support-document key, 64 hexadecimal digits, pushed
    // to every registered host with the revoked documents; empty: none.
    std::string support_public_key;
    std::vector<std::string> support_revoked;
    std::uint32_t new_bindings_per_address_per_hour = 64;
    std::uint32_t binding_expiry_days = 365;
    std::uint32_t max_connections = 20000;
    std::uint32_t connections_per_address = 320;

    static auto json_fields() {
        return std::tuple(
            json::field("port", &SettingsFile::port), json::field("relay_port", &SettingsFile::relay_port),
            json::field("server_key", &SettingsFile::server_key), json::field("log", &SettingsFile::log),
            json::field("keepalive_seconds", &SettingsFile::keepalive_seconds),
            json::field("missed_keepalives", &SettingsFile::missed_keepalives),
            json::field("registrations_per_address", &SettingsFile::registrations_per_address),
            json::field("introductions_per_second", &SettingsFile::introductions_per_second),
            json::field("relay_bytes_per_session", &SettingsFile::relay_bytes_per_session),
            json::field("relay_session_seconds", &SettingsFile::relay_session_seconds),
            json::field("relay_idle_seconds", &SettingsFile::relay_idle_seconds),
            json::field("relay_replies_per_second", &SettingsFile::relay_replies_per_second),
            json::field("introductions_per_target", &SettingsFile::introductions_per_target),
            json::field("introductions_per_address", &SettingsFile::introductions_per_address),
            json::field("online_ids_per_second", &SettingsFile::online_ids_per_second),
            json::field("support_public_key", &SettingsFile::support_public_key),
            json::field("support_revoked", &SettingsFile::support_revoked),
            json::field("new_bindings_per_address_per_hour", &SettingsFile::new_bindings_per_address_per_hour),
            json::field("binding_expiry_days", &SettingsFile::binding_expiry_days),
            json::field("max_connections", &SettingsFile::max_connections),
            json::field("connections_per_address", &SettingsFile::connections_per_address));
    }
};

struct Settings {
    SettingsFile file;
    // Where the certificate and the device bindings are kept.
    std::filesystem::path data_dir = ".";
};

// The settings of a command line: `--config FILE` is read first, then
// `--port`, `--relay-port`, `--server-key`, `--data-dir` and `--log` take
// precedence. Gives the text to print and the exit status when the program
// is to end at once (help: 0; a bad command line or file: 2).
struct EarlyExit {
    std::string text;
    int status = 0;
};
std::variant<Settings, EarlyExit> parse_command_line(int argc, const char* const* argv);

// Reads a settings file; its errors name the file.
Result<SettingsFile> read_settings_file(const std::filesystem::path& path);

// What the settings mean for the rendezvous, once the relay port is known.
// Errors: a support key that is not 64 hexadecimal digits, a limit of 0.
Result<RendezvousOptions> rendezvous_options(const SettingsFile& file, std::uint16_t relay_port);

}  // namespace norvale::server
