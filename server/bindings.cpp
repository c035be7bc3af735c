#include "server/bindings.hpp"

#include <sodium.h>

#include <string>
#include <tuple>
#include <vector>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/sodium.hpp"

namespace norvale::server {
namespace {

struct StoredBinding {
    std::string id;
    std::string key_sha256;  // hexadecimal

    static auto json_fields() {
        return std::tuple(json::field("id", &StoredBinding::id), json::field("key_sha256", &StoredBinding::key_sha256));
    }
    static constexpr json::Rules json_rules{.name = "device", .absent_allowed = false};
};

struct StoredBindings {
    std::vector<StoredBinding> devices;

    static auto json_fields() { return std::tuple(json::field("devices", &StoredBindings::devices)); }
};

std::string hex(const KeyDigest& digest) {
    std::string text(2 * digest.size() + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), digest.data(), digest.size());
    text.pop_back();
    return text;
}

std::optional<KeyDigest> digest_of(std::string_view text) {
    KeyDigest digest{};
    std::size_t length = 0;
    if (text.size() != 2 * digest.size() ||
        sodium_hex2bin(digest.data(), digest.size(), text.data(), text.size(), nullptr, &length, nullptr) != 0 ||
        length != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

}  // namespace

Result<Bindings> load_bindings(const std::filesystem::path& dir) {
    ensure_sodium();
    const auto path = dir / bindings_file;
    const auto content = files::read_file(path);
    if (!content) return fail(Error("cihaz kayıtları okunamadı: " + path.string(), content.error()));
    Bindings bindings;
    if (!*content) return bindings;
    const auto stored = json::read<StoredBindings>(**content);
    if (!stored) return fail(Error("cihaz kayıtları geçersiz: " + path.string(), stored.error()));
    for (const auto& device : stored->devices) {
        const auto digest = digest_of(device.key_sha256);
        if (!valid_device_id(device.id) || !digest) return fail("cihaz kayıtları geçersiz: " + path.string());
        bindings.insert_or_assign(device.id, *digest);
    }
    return bindings;
}

Result<void> save_bindings(const std::filesystem::path& dir, const Bindings& bindings) {
    ensure_sodium();
    StoredBindings stored;
    stored.devices.reserve(bindings.size());
    for (const auto& [id, digest] : bindings) stored.devices.push_back({id, hex(digest)});
    return files::write_file_atomic(dir / bindings_file, json::write(stored));
}

}  // namespace norvale::server
