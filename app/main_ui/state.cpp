#include "app/main_ui/state.hpp"

#include <algorithm>

namespace norvale::main_ui {

std::optional<Section> section_named(std::string_view word) {
    const auto* found = std::ranges::find(section_words, word);
    if (found == section_words.end()) return std::nullopt;
    return static_cast<Section>(found - section_words.begin());
}

Section start_section(std::optional<std::string_view> variable, bool has_saved_devices) {
    if (variable) {
        if (auto named = section_named(*variable)) return *named;
    }
    return has_saved_devices ? Section::cihazlar : Section::bu_cihaz;
}

void expire_toasts(std::vector<Toast>& toasts, Clock::time_point now) {
    std::erase_if(toasts,
                  [now](const Toast& toast) { return now >= toast.shown_at && now - toast.shown_at >= toast_life; });
}

const Toast* shown_toast(const std::vector<Toast>& toasts) { return toasts.empty() ? nullptr : &toasts.back(); }

std::int64_t remaining_seconds(Clock::time_point arrived, Clock::time_point now) {
    if (now < arrived) return approval_wait.count();
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - arrived);
    return std::max<std::int64_t>(0, (approval_wait - elapsed).count());
}

void expire_transfers(Transfers& transfers, Clock::time_point now) {
    std::erase_if(transfers, [now](const auto& entry) { return now - entry.second.updated_at >= transfer_expiry; });
}

void remove_approval(std::vector<PendingApproval>& approvals, std::uint64_t request_id) {
    std::erase_if(approvals, [request_id](const PendingApproval& a) { return a.request_id == request_id; });
}

}  // namespace norvale::main_ui
