#include "core/config/config.hpp"

#include "core/config/helpers.hpp"

namespace norvale::config {

std::string session_perms_text(const SessionPerms& perms) {
    std::string out = "SessionPerms {";
    const char* separator = " ";
    json::for_each_field(json::fields_of<SessionPerms>(), [&](std::size_t, const auto& f) {
        out += separator;
        out += f.key;
        out += perms.*f.member ? ": true" : ": false";
        separator = ", ";
    });
    return out + " }";
}

Result<SessionPerms> session_perms_from_json(const json::Value& value, std::string_view document) {
    return json::decode_value<SessionPerms>(value, document);
}

Config default_config() {
    Config config;
    config.display_name = device_name();
    return config;
}

Result<Config> config_from_json(std::string_view text) {
    auto parsed = json::read_with_presence<Config>(text);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    if (!parsed->present.has("display_name")) parsed->value.display_name = device_name();
    return std::move(parsed->value);
}

Config clone_config(const Config& config) { return config; }

}  // namespace norvale::config
