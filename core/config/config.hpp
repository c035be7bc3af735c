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
inline constexpr SessionPerms perms_approval_default{true, true, true, true, false, true, true, false};
// Upper bound for sessions admitted by password: the same plus restart.
inline constexpr SessionPerms perms_unattended_default{true, true, true, true, false, true, true, true};

// "SessionPerms { view: true, input: true, ..., restart: false }"
std::string session_perms_text(const SessionPerms& perms);

// Reads one permission set from an already parsed value of `document`.
Result<SessionPerms> session_perms_from_json(const json::Value& value, std::string_view document);

// Everything the program keeps about this device and its user's choices.
// The default member values are the defaults, except `display_name`, whose
// default is `device_name()` (see default_config).
//
// Each field says `= default // who edits it; who reads it; when a change
// applies`. "Deployment `key`" is the institution's deployment file (at
// start or `--sessiz-kurulum`). On the host side a published change is
// either "live" (the service loop starts a new pass with it, or the value is
// read each time it is used, also by running sessions) or applies at the
// "next handshake" or "next session", which read the settings when they
// begin. A viewer session works on its own copy: its fields apply at the
// next connection. The main and viewer windows named here are not built
// yet; fields nobody reads so far name the window that will.
struct Config {
    // = "" // load_config draws nine digits when it is not 9 bytes long; the
    // registration, the support road's admission and `--print-id` read it; live.
    std::string id;
    // = "" // load_config draws it once; the registration proves the ID with it; live.
    std::string secret;
    // = "" // main window's network settings, deployment `sunucu` (only while
    // no other server is set), the branding's server at every start; the
    // registration (live) and the viewer's road by ID (next connection).
    std::string server;
    // = "" // as `server` (deployment `sunucu_anahtari`); the registration and
    // the reach by ID hand it to the server.
    std::string server_key;
    // = "" // as `server` (deployment `sunucu_parmak_izi`); the rendezvous
    // connection pins the server's certificate to it.
    std::string server_fingerprint;
    // = "" (none: the one-time password's key is used) // `--set-password`,
    // deployment `parola`/`parola_ozeti`, main window's password settings;
    // HostShared::password_key reads it; next handshake.
    std::string permanent_password_key;
    // = true // deployment `onay_ile_baglanti`, main window; the handshake's
    // approval road; next handshake.
    bool allow_approval = true;
    // = true // deployment `gelen_baglanti`, main window; the service loop
    // (listener and registration, live) and the handshake (next handshake).
    bool accept_incoming = true;
    // = true // deployment `dogrudan_dinle`, main window; the service loop; live.
    bool direct_listen = true;
    // = 24318 // deployment `dogrudan_port`, main window; the service loop
    // binds the listener on it; live.
    std::uint16_t direct_port = 24318;
    // = true // deployment `pano_esitleme`, main window; the host's clipboard
    // sharing, at each local change; live, also in running sessions.
    bool clipboard_sync = true;
    // = device_name() // deployment `cihaz_adi`, main window; the registration
    // (live), the host's admission (next session), the viewer's proof and
    // the reach by ID (next connection).
    std::string display_name;
    // = {} // only older versions wrote it; load_config moves it into `devices`.
    std::vector<RecentEntry> recent;
    // = {} // main window's saved devices; load_config fills it
    // from `recent`.
    std::vector<SavedDevice> devices;
    // = false // apply_brand_defaults at every start, which alone reads it.
    bool brand_defaults_applied = false;
    // = "" (the system's language) // deployment `dil`, main window's language
    // list; dil_sec reads it at start, the deployment at once.
    std::string language;
    // = "balanced" // the viewer window's quality choice, which will read it.
    std::string viewer_quality = "balanced";
    // = 60 // the viewer window's frame-rate choice, which will read it.
    std::uint32_t viewer_max_fps = 60;
    // = 1920 // the viewer window; `--test-connect` asks for video at
    // most this wide; next connection.
    std::uint32_t viewer_max_width = 1920;
    // = true // the viewer window's key mapping, which will read it.
    bool swap_cmd_ctrl = true;
    // = true // the viewer window's resolution fitting, which will read it.
    bool viewer_fit_resolution = true;
    // = true // main window; the host session tells the viewer at
    // admission and obeys it for the session's life; next session.
    bool allow_resize = true;
    // = perms_approval_default // deployment `izinler_onay`, main window; the
    // handshake grants at most this on approval; next handshake.
    SessionPerms perms_approval = perms_approval_default;
    // = perms_unattended_default // deployment `izinler_gozetimsiz` and
    // `izinler_gozetimsiz_kume`, main window; the handshake grants at most
    // this by password or support document; next handshake.
    SessionPerms perms_unattended = perms_unattended_default;
    // = false // deployment `yalniz_bilinen_cihazlar`, main window; the
    // handshake; next handshake.
    bool only_known_devices = false;
    // = true // the viewer window's sound switch, which will read it.
    bool viewer_audio = true;
    // = 1.0 // the viewer window's volume, which will read it.
    float viewer_audio_level = 1.0F;
    // = {} // deployment `dosya_koklari`, main window; the host's file browser
    // at each request; live.
    std::vector<std::string> browse_roots;
    // = false // main window; the host's file browser at each
    // request; live.
    bool browse_system = false;
    // = true // deployment `oturum_gunlugu`, main window; the session log at
    // each session's end (host: the settings then; viewer: its copy).
    bool session_log = true;
    // = 90 // deployment `oturum_gunlugu_gun`, main window; the session log
    // prunes older records at each write.
    std::uint32_t session_log_days = 90;
    // = false // deployment `kurum_destegi`, main window; the handshake's
    // support-document road; next handshake.
    bool allow_org_support = false;
    // = true // the main window's shared address book, which will read it.
    bool sync_team_book = true;
    // = false // the main window's unattended-access switch, which
    // will keep and read it.
    bool service_installed = false;
    // = "" // written when a deployment file is applied (at start or by
    // `--sessiz-kurulum`); read at every start to skip an unchanged file.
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
