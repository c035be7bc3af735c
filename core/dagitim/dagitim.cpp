#include "core/dagitim/dagitim.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include <fmt/format.h>

#include "base/sodium.hpp"
#include "base/text.hpp"
#include "core/config/helpers.hpp"
#include "core/dil/dil.hpp"

namespace norvale::dagitim {
namespace {

// The digest keeps the first 8 bytes of the SHA-256: 16 hexadecimal digits.
constexpr std::size_t digest_bytes = 8;
constexpr std::size_t password_digest_digits = 64;
constexpr std::size_t shortest_password = 6;
constexpr std::string_view machine_placeholder = "{makine}";

std::string_view acik_kapali(bool value) { return value ? "açık" : "kapalı"; }

// One switch of the settings, reported as "<label>: açık" or "<label>: kapalı".
void apply_switch(const std::optional<bool>& value, bool& setting, std::string_view label,
                  std::vector<std::string>& lines) {
    if (!value) return;
    setting = *value;
    lines.push_back(fmt::format("{}: {}", label, acik_kapali(*value)));
}

// A permission set always lets the viewer see the screen.
config::SessionPerms with_view(config::SessionPerms perms) {
    perms.view = true;
    return perms;
}

// The digest as the settings store it (trimmed, lower case), or nothing when
// it is not 64 hexadecimal digits.
std::optional<std::string> password_digest(std::string_view value) {
    std::string digest(text::trim_space(value));
    std::transform(digest.begin(), digest.end(), digest.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    const bool hex = std::all_of(digest.begin(), digest.end(),
                                 [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (digest.size() != password_digest_digits || !hex) return std::nullopt;
    return digest;
}

std::size_t code_points(std::string_view value) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < value.size(); ++count) text::next_code_point(value, at);
    return count;
}

std::string with_machine_name(std::string value) {
    auto at = value.find(machine_placeholder);
    if (at == std::string::npos) return value;
    const std::string name = config::device_name();
    for (; at != std::string::npos; at = value.find(machine_placeholder, at + name.size())) {
        value.replace(at, machine_placeholder.size(), name);
    }
    return value;
}

void apply_password(const Dagitim& d, config::Config& settings, std::vector<std::string>& lines) {
    if (d.parola_ozeti) {
        if (const auto digest = password_digest(*d.parola_ozeti)) {
            settings.permanent_password_key = *digest;
            lines.emplace_back("kalıcı parola özeti ayarlandı");
        } else {
            lines.emplace_back("parola özeti geçersiz (64 haneli onaltılık olmalı), yok sayıldı");
        }
    } else if (d.parola) {
        if (code_points(text::trim_space(*d.parola)) < shortest_password) {
            lines.emplace_back("parola en az 6 karakter olmalı, yok sayıldı");
        } else {
            settings.permanent_password_key = config::password_key(*d.parola);
            lines.emplace_back("kalıcı parola ayarlandı");
        }
    }
}

void apply_unattended_perms(const Dagitim& d, config::Config& settings, std::vector<std::string>& lines) {
    if (d.izinler_gozetimsiz_kume) {
        settings.perms_unattended = with_view(*d.izinler_gozetimsiz_kume);
        lines.emplace_back("gözetimsiz erişim izinleri ayarlandı");
    } else if (d.izinler_gozetimsiz) {
        const bool all = *d.izinler_gozetimsiz;
        settings.perms_unattended = config::SessionPerms{true, all, all, all, all, all, all, all};
        lines.push_back(fmt::format("gözetimsiz erişim izinleri: {}", all ? "tümü açık" : "yalnız izleme"));
    }
}

void apply_server(const Dagitim& d, config::Config& settings, std::vector<std::string>& lines) {
    if (d.sunucu) {
        // A server the settings already hold (the brand's, or one set before)
        // is not replaced by the file's.
        if (text::is_blank(settings.server) || settings.server == *d.sunucu) {
            settings.server = *d.sunucu;
            lines.push_back(fmt::format("sunucu: {}", *d.sunucu));
        } else {
            lines.emplace_back("sunucu: derlemeye gömülü sunucu kullanılıyor, dosyadaki değer yok sayıldı");
        }
    }
    if (d.sunucu_anahtari) {
        settings.server_key = *d.sunucu_anahtari;
        lines.emplace_back("sunucu erişim anahtarı ayarlandı");
    }
    if (d.sunucu_parmak_izi) {
        settings.server_fingerprint = *d.sunucu_parmak_izi;
        lines.emplace_back("sunucu parmak izi ayarlandı");
    }
}

void apply_name_and_language(const Dagitim& d, config::Config& settings, std::vector<std::string>& lines) {
    if (d.cihaz_adi) {
        std::string name = with_machine_name(*d.cihaz_adi);
        if (!text::is_blank(name)) {
            lines.push_back(fmt::format("cihaz adı: {}", name));
            settings.display_name = std::move(name);
        }
    }
    if (d.dil) {
        settings.language = *d.dil;
        dil::dil_sec(*d.dil);
        lines.push_back(fmt::format("arayüz dili: {}", dil::dil_adi(*d.dil)));
    }
}

// Who may connect, and what a session may do and browse.
void apply_access(const Dagitim& d, config::Config& settings, std::vector<std::string>& lines) {
    apply_switch(d.gelen_baglanti, settings.accept_incoming, "gelen bağlantı", lines);
    apply_switch(d.onay_ile_baglanti, settings.allow_approval, "onayla bağlanma", lines);
    apply_switch(d.yalniz_bilinen_cihazlar, settings.only_known_devices, "yalnız bilinen cihazlar", lines);
    apply_switch(d.kurum_destegi, settings.allow_org_support, "kurum desteği", lines);
    apply_switch(d.pano_esitleme, settings.clipboard_sync, "pano eşitleme", lines);
    if (d.izinler_onay) {
        settings.perms_approval = with_view(*d.izinler_onay);
        lines.emplace_back("onaylı bağlantı izinleri ayarlandı");
    }
    apply_unattended_perms(d, settings, lines);
    if (d.dosya_koklari) {
        settings.browse_roots = *d.dosya_koklari;
        lines.push_back(fmt::format("dosya tarayıcısı klasörleri: {}", d.dosya_koklari->size()));
    }
}

void apply_session_log_and_direct(const Dagitim& d, config::Config& settings, std::vector<std::string>& lines) {
    apply_switch(d.oturum_gunlugu, settings.session_log, "oturum geçmişi", lines);
    if (d.oturum_gunlugu_gun) {
        settings.session_log_days = *d.oturum_gunlugu_gun;
        lines.push_back(fmt::format("oturum geçmişi saklama: {} gün", *d.oturum_gunlugu_gun));
    }
    apply_switch(d.dogrudan_dinle, settings.direct_listen, "doğrudan bağlantı", lines);
    if (d.dogrudan_port) {
        settings.direct_port = *d.dogrudan_port;
        lines.push_back(fmt::format("doğrudan bağlantı portu: {}", *d.dogrudan_port));
    }
}

}  // namespace

Result<Dagitim> dagitim_from_json(std::string_view bytes) { return json::read<Dagitim>(bytes); }

std::string dagitim_ozeti(std::string_view bytes) {
    ensure_sodium();
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return config::lower_hex(std::span(digest).first(digest_bytes));
}

std::vector<std::string> dagitimi_uygula(const Dagitim& d, config::Config& settings) {
    std::vector<std::string> lines;
    apply_server(d, settings, lines);
    apply_password(d, settings, lines);
    apply_name_and_language(d, settings, lines);
    apply_access(d, settings, lines);
    apply_session_log_and_direct(d, settings, lines);
    return lines;
}

}  // namespace norvale::dagitim
