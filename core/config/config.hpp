// The settings record `Config` with its defaults and JSON form, and the
// eight-flag permission set `SessionPerms` that it holds twice.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/config/targets.hpp"
#include "proto/perms.hpp"

namespace norvale::config {

// The eight-flag permission set of a session; its wire form belongs to proto.
using SessionPerms = proto::SessionPerms;

// Sessions the host's user approves on screen: everything but browsing and restart.
inline constexpr SessionPerms kPermsApprovalDefault{true, true, true, true, false, true, true, false};
// Upper bound for sessions admitted by password: the same plus restart.
inline constexpr SessionPerms kPermsUnattendedDefault{true, true, true, true, false, true, true, true};

// "SessionPerms { view: true, input: true, ..., restart: false }"
std::string session_perms_text(const SessionPerms& perms);

// Reads one permission set from an already parsed value of `document`.
Result<SessionPerms> session_perms_from_json(const json::Value& value, std::string_view document);

// Everything the program keeps about this device and its user's choices.
// The default member values are the defaults, except `display_name`, whose
// default is `device_name()` (see default_config).
struct Config {
    std::string id;
    std::string secret;
    std::string server;
    std::string server_key;
    std::string server_fingerprint;
    std::string permanent_password_key;
    bool allow_approval = true;
    bool accept_incoming = true;
    bool direct_listen = true;
    std::uint16_t direct_port = 24318;
    bool clipboard_sync = true;
    std::string display_name;
    std::vector<RecentEntry> recent;
    std::vector<SavedDevice> devices;
    bool brand_defaults_applied = false;
    std::string language;
    std::string viewer_quality = "balanced";
    std::uint32_t viewer_max_fps = 60;
    std::uint32_t viewer_max_width = 1920;
    bool swap_cmd_ctrl = true;
    bool viewer_fit_resolution = true;
    bool allow_resize = true;
    SessionPerms perms_approval = kPermsApprovalDefault;
    SessionPerms perms_unattended = kPermsUnattendedDefault;
    bool only_known_devices = false;
    bool viewer_audio = true;
    float viewer_audio_level = 1.0F;
    std::vector<std::string> browse_roots;
    bool browse_system = false;
    bool session_log = true;
    std::uint32_t session_log_days = 90;
    bool allow_org_support = false;
    bool sync_team_book = true;
    bool service_installed = false;
    std::string deployment_hash;

    static auto json_fields() {
        return std::tuple{json::field("id", &Config::id),
                          json::field("secret", &Config::secret),
                          json::field("server", &Config::server),
                          json::field("server_key", &Config::server_key),
                          json::field("server_fingerprint", &Config::server_fingerprint),
                          json::field("permanent_password_key", &Config::permanent_password_key),
                          json::field("allow_approval", &Config::allow_approval),
                          json::field("accept_incoming", &Config::accept_incoming),
                          json::field("direct_listen", &Config::direct_listen),
                          json::field("direct_port", &Config::direct_port),
                          json::field("clipboard_sync", &Config::clipboard_sync),
                          json::field("display_name", &Config::display_name),
                          json::field("recent", &Config::recent),
                          json::field("devices", &Config::devices),
                          json::field("brand_defaults_applied", &Config::brand_defaults_applied),
                          json::field("language", &Config::language),
                          json::field("viewer_quality", &Config::viewer_quality),
                          json::field("viewer_max_fps", &Config::viewer_max_fps),
                          json::field("viewer_max_width", &Config::viewer_max_width),
                          json::field("swap_cmd_ctrl", &Config::swap_cmd_ctrl),
                          json::field("viewer_fit_resolution", &Config::viewer_fit_resolution),
                          json::field("allow_resize", &Config::allow_resize),
                          json::field("perms_approval", &Config::perms_approval),
                          json::field("perms_unattended", &Config::perms_unattended),
                          json::field("only_known_devices", &Config::only_known_devices),
                          json::field("viewer_audio", &Config::viewer_audio),
                          json::field("viewer_audio_level", &Config::viewer_audio_level),
                          json::field("browse_roots", &Config::browse_roots),
                          json::field("browse_system", &Config::browse_system),
                          json::field("session_log", &Config::session_log),
                          json::field("session_log_days", &Config::session_log_days),
                          json::field("allow_org_support", &Config::allow_org_support),
                          json::field("sync_team_book", &Config::sync_team_book),
                          json::field("service_installed", &Config::service_installed),
                          json::field("deployment_hash", &Config::deployment_hash)};
    }
    static constexpr json::Rules json_rules{
        .name = "Config", .absent_allowed = true, .positional = json::Positional::prefix};
    friend bool operator==(const Config&, const Config&) = default;
};

// The defaults, with `display_name` = device_name() at the time of the call.
Config default_config();

// Reads a settings document (an object, or an array of the values in key
// order), all or nothing; keys that do not occur take the defaults.
Result<Config> config_from_json(std::string_view text);

// A copy of `config`. Config holds values only (texts, lists, numbers, no
// pointers or handles), so the copy shares nothing with it.
Config clone_config(const Config& config);

}  // namespace norvale::config

// A permission set is read only whole: every flag must be given, as an object
// or as an array of exactly eight booleans.
template <>
struct norvale::json::RecordTraits<norvale::proto::SessionPerms> {
    using P = norvale::proto::SessionPerms;
    static auto fields() {
        return std::tuple{json::field("view", &P::view),
                          json::field("input", &P::input),
                          json::field("clipboard", &P::clipboard),
                          json::field("file_send", &P::file_send),
                          json::field("file_browse", &P::file_browse),
                          json::field("audio_out", &P::audio_out),
                          json::field("audio_in", &P::audio_in),
                          json::field("restart", &P::restart)};
    }
    static constexpr Rules rules{.name = "SessionPerms", .absent_allowed = false, .positional = Positional::exact};
};
