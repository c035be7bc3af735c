#include "core/cihazlar/saved_devices.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "core/config/helpers.hpp"
#include "core/platform/credentials.hpp"

namespace norvale::cihazlar {
namespace {

// Whether a record other than the one keyed `except` names the target; the
// walk stops at the first hit.
template <class Record>
bool target_present(std::span<const Record> records, std::string Record::*key, std::string Record::*record_target,
                    std::string_view target, std::optional<std::string_view> except) {
    const std::string wanted = config::normalize_target(target);
    return std::any_of(records.begin(), records.end(), [&](const Record& record) {
        return config::normalize_target(record.*record_target) == wanted && (!except || record.*key != *except);
    });
}

}  // namespace

std::string saved_password_name(std::string_view target) { return "norvale:" + config::normalize_target(target); }

std::optional<std::string> read_saved_password(std::string_view target) {
    auto stored = platform::read_credential(saved_password_name(target));
    if (!stored || stored->empty() || !text::is_valid_utf8(*stored)) return std::nullopt;
    return stored;
}

Result<void> store_saved_password(std::string_view target, std::string_view password) {
    const std::string_view trimmed = text::trim_space(password);
    if (trimmed.empty()) {
        delete_saved_password(target);
        return {};
    }
    if (auto written = platform::write_credential(saved_password_name(target), trimmed); !written) {
        return fail(written.error().wrap("Kimlik Bilgisi Yöneticisi'ne yazılamadı"));
    }
    return {};
}

void delete_saved_password(std::string_view target) { platform::delete_credential(saved_password_name(target)); }

bool has_saved_password(std::string_view target) { return read_saved_password(target).has_value(); }

bool cihazlarda_hedef_var(std::span<const config::SavedDevice> cihazlar, std::string_view target,
                          std::optional<std::string_view> except) {
    return target_present(cihazlar, &config::SavedDevice::key, &config::SavedDevice::target, target, except);
}

bool defterde_hedef_var(std::span<const proto::DefterKaydi> kayitlar, std::string_view target,
                        std::optional<std::string_view> except) {
    return target_present(kayitlar, &proto::DefterKaydi::anahtar, &proto::DefterKaydi::hedef, target, except);
}

}  // namespace norvale::cihazlar
