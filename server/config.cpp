#include "server/config.hpp"

#include <sodium.h>

#include <CLI/CLI.hpp>

#include <sstream>

#include "base/files.hpp"
#include "base/sodium.hpp"
#include "base/text.hpp"

namespace norvale::server {
namespace {

// CLI11 pads the option column by bytes, so a value name with a two-byte
// letter ("KLASÖR") pushed its description one column right; this pads by
// characters. A name as wide as the column puts its description on the next
// line, as CLI11 does.
class CharacterColumns : public CLI::Formatter {
public:
    std::string make_option(const CLI::Option* option, bool is_positional) const override {
        const std::string name = "  " + make_option_name(option, is_positional) + make_option_opts(option);
        const std::string description = make_option_desc(option);
        const std::size_t width = get_column_width();
        std::size_t shown = 0;
        for (std::size_t at = 0; at < name.size(); ++shown) (void)text::next_code_point(name, at);
        std::string line = name;
        if (!description.empty()) {
            line += shown >= width ? "\n" + std::string(width, ' ') : std::string(width - shown, ' ');
            for (const char c : description) {
                line += c;
                if (c == '\n') line += std::string(width, ' ');
            }
        }
        return line + "\n";
    }
};

std::string failure_text(const CLI::App*, const CLI::Error& error) {
    return std::string(error.what()) + "\nKullanım: norvale-server [SEÇENEKLER]; --help ayrıntıları gösterir.\n";
}

Result<proto::Bytes> support_key_bytes(std::string_view hex) {
    ensure_sodium();
    proto::Bytes key(crypto_sign_PUBLICKEYBYTES);
    std::size_t length = 0;
    const char* end = nullptr;
    if (hex.size() != 2 * key.size() ||
        sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &length, &end) != 0 ||
        length != key.size()) {
        return fail("support_public_key 64 onaltılık rakam olmalı");
    }
    return key;
}

}  // namespace

Result<SettingsFile> read_settings_file(const std::filesystem::path& path) {
    const auto content = files::read_file(path);
    if (!content) return fail(Error("ayar dosyası okunamadı: " + path.string(), content.error()));
    if (!*content) return fail("ayar dosyası yok: " + path.string());
    auto parsed = json::read<SettingsFile>(**content);
    if (!parsed) return fail(Error("ayar dosyası geçersiz: " + path.string(), parsed.error()));
    return *parsed;
}

Result<RendezvousOptions> rendezvous_options(const SettingsFile& file, std::uint16_t relay_port) {
    if (file.keepalive_seconds == 0 || file.missed_keepalives == 0 || file.registrations_per_address == 0 ||
        file.introductions_per_second == 0 || file.relay_session_seconds == 0 || file.relay_idle_seconds == 0 ||
        file.relay_replies_per_second == 0 || file.introductions_per_target == 0 ||
        file.introductions_per_address == 0 || file.online_ids_per_second == 0 ||
        file.new_bindings_per_address_per_hour == 0 || file.binding_expiry_days == 0 || file.max_connections == 0 ||
        file.connections_per_address == 0) {
        return fail("sınır değerleri 0 olamaz");
    }
    RendezvousOptions options;
    options.limits.keepalive_interval = std::chrono::seconds(file.keepalive_seconds);
    options.limits.missed_keepalives = file.missed_keepalives;
    options.limits.registrations_per_address = file.registrations_per_address;
    options.limits.introductions_per_second = file.introductions_per_second;
    options.limits.relay_bytes_per_session = file.relay_bytes_per_session;
    options.limits.relay_session_lifetime = std::chrono::seconds(file.relay_session_seconds);
    options.limits.relay_idle = std::chrono::seconds(file.relay_idle_seconds);
    options.limits.relay_replies_per_second = file.relay_replies_per_second;
    options.limits.introductions_per_target = file.introductions_per_target;
    options.limits.introductions_per_address = file.introductions_per_address;
    options.limits.online_ids_per_second = file.online_ids_per_second;
    options.limits.new_bindings_per_address_per_hour = file.new_bindings_per_address_per_hour;
    options.limits.binding_expiry_days = file.binding_expiry_days;
    options.limits.max_connections = file.max_connections;
    options.limits.connections_per_address = file.connections_per_address;
    options.server_key = proto::server_key_field(file.server_key);
    if (!file.support_public_key.empty()) {
        auto key = support_key_bytes(file.support_public_key);
        if (!key) return std::unexpected(key.error());
        options.support_key = proto::server_msg::SupportKey{std::move(*key), file.support_revoked};
    }
    options.relay_port = relay_port;
    return options;
}

std::variant<Settings, EarlyExit> parse_command_line(int argc, const char* const* argv) {
    CLI::App app("Norvale bağlantı sunucusu: cihaz kaydı, tanıştırma ve relay", "norvale-server");
    app.failure_message(failure_text);
    app.formatter(std::make_shared<CharacterColumns>());
    std::optional<std::string> config_file;
    std::optional<std::uint16_t> port;
    std::optional<std::uint16_t> relay_port;
    std::optional<std::string> server_key;
    std::optional<std::string> data_dir;
    std::optional<std::string> log_filter;
    app.add_option("--config", config_file, "JSON ayar dosyası")->type_name("DOSYA");
    app.add_option("--port", port, "QUIC UDP portu (öntanımlı 24316; 0: boş bir port)")->type_name("N");
    app.add_option("--relay-port", relay_port, "relay UDP portu (öntanımlı: port + 1)")->type_name("N");
    app.add_option("--server-key", server_key, "istemcilerin vermesi gereken sunucu anahtarı")->type_name("ANAHTAR");
    app.add_option("--data-dir", data_dir, "sertifika ve cihaz kayıtlarının klasörü (öntanımlı: çalışma klasörü)")
        ->type_name("KLASÖR");
    app.add_option("--log", log_filter, "günlük süzgeci, ör. \"info,quic=warn\"")->type_name("SÜZGEÇ");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        const int status = app.exit(error, out, out);
        return EarlyExit{out.str(), status == 0 ? 0 : 2};
    }
    Settings settings;
    if (config_file) {
        auto file = read_settings_file(*config_file);
        if (!file) return EarlyExit{file.error().full_text() + "\n", 2};
        settings.file = std::move(*file);
    }
    if (port) settings.file.port = *port;
    if (relay_port) settings.file.relay_port = *relay_port;
    if (server_key) settings.file.server_key = *server_key;
    if (log_filter) settings.file.log = *log_filter;
    if (data_dir) settings.data_dir = *data_dir;
    return settings;
}

}  // namespace norvale::server
