#include "app/main_ui/device_answers.hpp"

#include <algorithm>

#include "app/main_ui/device_text.hpp"
#include "app/main_ui/viewer_launch.hpp"
#include "base/text.hpp"
#include "core/cihazlar/saved_devices.hpp"
#include "core/config/helpers.hpp"
#include "core/dil/dil.hpp"

namespace norvale::main_ui {
namespace {

std::uint8_t next_tint(std::size_t saved_devices) { return static_cast<std::uint8_t>(saved_devices % tints.size()); }

void notify_failure(DeviceLibrary& library, std::string_view template_text, const Error& error) {
    library.notify(dil::bicimle(dil::cevir(template_text), {error.full_text()}));
}

// Step one of a connection: the keyring as the switch says; whether it then
// holds a password for the target, which a saved device takes over.
bool settle_connect_password(DeviceLibrary& library, const ConnectDialog& dialog) {
    if (dialog.save_password && !text::is_blank(dialog.password)) {
        if (auto stored = cihazlar::store_saved_password(dialog.target, dialog.password); !stored) {
            notify_failure(library, dil::cevrilecek("Parola kaydedilemedi: {}"), stored.error());
        }
    } else if (!dialog.save_password && dialog.had_saved_password) {
        cihazlar::delete_saved_password(dialog.target);
    }
    const bool saved = cihazlar::has_saved_password(dialog.target);
    if (auto* device = config::kayitli_cihazi_bul(library.config.devices, dialog.target))
        device->parola_kayitli = saved;
    return saved;
}

void stamp_target(config::Config& config, const ConnectDialog& dialog, const std::string& target, bool saved,
                  std::uint64_t now) {
    if (auto* device = config::kayitli_cihazi_bul(config.devices, target)) {
        device->last_connected = now;
        return;
    }
    config::SavedDevice added;
    added.key = config::new_saved_device_key();
    added.name = dialog.name ? *dialog.name : config::target_display_text(config::parse_target(target));
    added.target = target;
    added.os = dialog.os;
    added.tint = dialog.tint;
    added.last_connected = now;
    added.parola_kayitli = saved;
    config.devices.push_back(std::move(added));
}

// The editor's password choice applied for `target`; whether the keyring
// holds one for it afterwards. A device moved to another target takes its
// saved password along unless it is forgotten or replaced, and the old
// target's entry goes.
bool settle_editor_password(DeviceLibrary& library, const DeviceEditor& editor, const std::string& target,
                            std::optional<std::string_view> old_target) {
    const bool moved = old_target && config::normalize_target(*old_target) != config::normalize_target(target);
    bool saved = editor.password_saved;
    if (editor.forget_password) {
        cihazlar::delete_saved_password(target);
        saved = false;
    } else if (!text::is_blank(editor.password)) {
        auto stored = cihazlar::store_saved_password(target, editor.password);
        if (!stored) notify_failure(library, dil::cevrilecek("Parola kaydedilemedi: {}"), stored.error());
        saved = stored ? true : saved;
    } else if (moved) {
        if (const auto carried = cihazlar::read_saved_password(*old_target)) {
            (void)cihazlar::store_saved_password(target, *carried);
        }
    }
    if (!moved) return saved;
    if (editor.forget_password || cihazlar::has_saved_password(target)) cihazlar::delete_saved_password(*old_target);
    return cihazlar::has_saved_password(target);
}

template <class Devices>
auto* find_key(Devices& devices, std::string_view key) {
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.key == key; });
    return found == devices.end() ? nullptr : &*found;
}

}  // namespace

void persist_config(DeviceLibrary& library) {
    if (auto stored = library.store(library.config); !stored) {
        notify_failure(library, dil::cevrilecek("Ayarlar kaydedilemedi: {}"), stored.error());
    }
    library.draft.devices = library.config.devices;
}

ConnectDialog open_connect_dialog(std::span<const config::SavedDevice> devices, std::string_view target) {
    const std::string wanted = config::normalize_target(target);
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const auto& d) { return config::normalize_target(d.target) == wanted; });
    const config::SavedDevice* device = found == devices.end() ? nullptr : &*found;
    auto password = cihazlar::read_saved_password(target);
    const bool had = password.has_value();
    return {.target = device ? device->target : std::string(target),
            .name = device ? device->name : format_device_id(target),
            .os = device ? device->os : std::string(),
            .password = had ? std::move(*password) : std::string(),
            .focus_password = !had,
            .save_password = had,
            .had_saved_password = had,
            .tint = device ? device->tint : next_tint(devices.size())};
}

void answer_connect(DeviceLibrary& library, const ConnectDialog& dialog, std::uint64_t now) {
    const bool saved = settle_connect_password(library, dialog);
    const std::string target(text::trim_space(dialog.target));
    if (target.empty()) return;
    if (!library.viewer_program) {
        library.notify(dil::bicimle(dil::cevir("Başlatılamadı: {}"), {dil::cevir("programın yolu bulunamadı")}));
        return;
    }
    if (auto started = launch_viewer(*library.viewer_program, target, dialog.password); !started) {
        notify_failure(library, dil::cevrilecek("İzleyici açılamadı: {}"), started.error());
        return;
    }
    stamp_target(library.config, dialog, target, saved, now);
    persist_config(library);
}

DeviceEditor editor_for_new(std::size_t saved_devices, bool favourite) {
    return {.favorite = favourite, .tint = next_tint(saved_devices)};
}

DeviceEditor editor_for(const config::SavedDevice& device) {
    return {.name = device.name,
            .target = device.target,
            .os = device.os,
            .note = device.not_,
            .tags_text = join_tags(device.etiketler),
            .group = device.grup,
            .key = device.key,
            .favorite = device.favorite,
            .password_saved = cihazlar::has_saved_password(device.target),
            .tint = device.tint};
}

std::optional<std::string_view> editor_error(const DeviceEditor& editor, std::span<const config::SavedDevice> devices) {
    const std::string_view target = text::trim_space(editor.target);
    if (target.empty()) return dil::cevrilecek("ID ya da adres girilmeli.");
    const auto except = editor.key ? std::optional<std::string_view>(*editor.key) : std::nullopt;
    if (cihazlar::cihazlarda_hedef_var(devices, target, except)) {
        return dil::cevrilecek("Bu adres kütüphanede zaten kayıtlı.");
    }
    return std::nullopt;
}

bool answer_editor_save(DeviceLibrary& library, DeviceEditor& editor) {
    editor.error = editor_error(editor, library.config.devices);
    if (editor.error) return false;
    const std::string target(text::trim_space(editor.target));
    config::SavedDevice* edited = editor.key ? find_key(library.config.devices, *editor.key) : nullptr;
    const auto old_target = edited ? std::optional<std::string>(edited->target) : std::nullopt;
    const bool saved = settle_editor_password(library, editor, target, old_target);
    if (edited == nullptr) {
        edited = &library.config.devices.emplace_back();
        edited->key = config::new_saved_device_key();
    }
    const std::string_view name = text::trim_space(editor.name);
    edited->name = name.empty() ? format_device_id(target) : std::string(name);
    edited->target = target;
    edited->tint = editor.tint;
    edited->favorite = editor.favorite;
    edited->os = editor.os;
    edited->not_ = text::trim_space(editor.note);
    edited->etiketler = split_tags(editor.tags_text);
    edited->grup = text::trim_space(editor.group);
    edited->parola_kayitli = saved;
    persist_config(library);
    return true;
}

void toggle_favourite(DeviceLibrary& library, std::string_view key) {
    if (auto* device = find_key(library.config.devices, key)) device->favorite = !device->favorite;
    persist_config(library);
}

const config::SavedDevice* device_with_key(std::span<const config::SavedDevice> devices, std::string_view key) {
    return find_key(devices, key);
}

void answer_delete(DeviceLibrary& library, std::string_view key) {
    auto& devices = library.config.devices;
    const std::string removed(key);  // `key` may lie in the list itself
    if (const auto* device = find_key(devices, removed)) cihazlar::delete_saved_password(device->target);
    std::erase_if(devices, [&](const auto& d) { return d.key == removed; });
    persist_config(library);
}

}  // namespace norvale::main_ui
