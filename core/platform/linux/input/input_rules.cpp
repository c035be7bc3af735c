#include "core/platform/linux/input/input_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/text.hpp"
#include "core/dil/cevrilecek.hpp"

namespace norvale::platform {
namespace {

// Not-a-number becomes 0; the rest saturates to the range of T.
template <class T>
T saturate(double value) {
    if (std::isnan(value)) return 0;
    constexpr auto lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr auto hi = static_cast<double>(std::numeric_limits<T>::max());
    return static_cast<T>(std::clamp(value, lo, hi));
}

// X coordinates are 16-bit.
std::int32_t root_axis(double origin, double extent, float at) {
    if (std::isnan(at)) return 0;
    const double fraction = std::clamp(static_cast<double>(at), 0.0, 1.0);
    return saturate<std::int16_t>(std::round((extent - 1) * fraction + origin));
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

constexpr std::uint32_t keysym_return = 0xff0d;
constexpr std::uint32_t keysym_tab = 0xff09;
constexpr std::uint32_t keysym_unicode_base = 0x01000000;

}  // namespace

RootPoint root_point(const DisplayRect& display, float x, float y) {
    return {root_axis(display.left, display.width, x), root_axis(display.top, display.height, y)};
}

WheelCounts accumulate_scroll(ScrollRemainder& remainder, float dx, float dy) {
    const float h = remainder.horizontal + dx * 2.4f;
    const float v = remainder.vertical + dy * 2.4f;
    const WheelCounts counts{saturate<std::int32_t>(std::trunc(static_cast<double>(h))),
                             saturate<std::int32_t>(std::trunc(static_cast<double>(v)))};
    remainder.horizontal = h - static_cast<float>(counts.horizontal);
    remainder.vertical = v - static_cast<float>(counts.vertical);
    if (std::isnan(remainder.horizontal)) remainder.horizontal = 0;
    if (std::isnan(remainder.vertical)) remainder.vertical = 0;
    return counts;
}

WheelNotches take_notches(NotchRemainder& remainder, WheelCounts counts) {
    const auto take = [](std::int32_t& rest, std::int32_t count) {
        const std::int64_t total = std::int64_t{rest} + count;
        rest = static_cast<std::int32_t>(total % 120);
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(total / 120, -max_notches_per_scroll, max_notches_per_scroll));
    };
    const std::int32_t up = take(remainder.vertical, counts.vertical);
    const std::int32_t left = take(remainder.horizontal, counts.horizontal);
    return {up, -left};
}

void HeldInputs::key_down(std::uint8_t key) {
    if (std::ranges::find(keys_, key) == keys_.end()) keys_.push_back(key);
}
void HeldInputs::key_up(std::uint8_t key) { std::erase(keys_, key); }
void HeldInputs::button_down(std::uint8_t button) { buttons_.push_back(button); }
void HeldInputs::button_up(std::uint8_t button) { std::erase(buttons_, button); }
std::vector<std::uint8_t> HeldInputs::take_keys() { return std::exchange(keys_, {}); }
std::vector<std::uint8_t> HeldInputs::take_buttons() { return std::exchange(buttons_, {}); }

std::vector<std::uint32_t> text_keysyms(std::string_view text) {
    const std::string valid = text::is_valid_utf8(text) ? std::string(text) : text::decode_lossy(text);
    std::vector<std::uint32_t> keysyms;
    char32_t previous = 0;
    for (std::size_t at = 0; at < valid.size();) {
        const char32_t cp = text::next_code_point(valid, at);
        if (cp == U'\n' && previous == U'\r') {
            // "\r\n" is one line end
        } else if (cp == U'\r' || cp == U'\n') {
            keysyms.push_back(keysym_return);
        } else if (cp == U'\t') {
            keysyms.push_back(keysym_tab);
        } else if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) {
            // other control characters have no key
        } else if (cp < 0x100) {
            keysyms.push_back(cp);  // Latin-1 keysyms are the code points
        } else {
            keysyms.push_back(keysym_unicode_base | cp);
        }
        previous = cp;
    }
    return keysyms;
}

std::string_view notice_kind_name(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::uipi: return "uipi";
        case NoticeKind::secure: return "secure";
        case NoticeKind::fail: return "fail";
    }
    return "fail";
}

std::string_view notice_text(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::uipi:
            return dil::cevrilecek(
                "Uzak bilgisayarda öndeki pencere yönetici yetkisiyle çalışıyor; Windows bu pencereye "
                "fare/klavye gönderilmesini engelliyor. Uzak bilgisayarda Norvale'ı sağ tık → "
                "\"Yönetici olarak çalıştır\" ile açın.");
        case NoticeKind::secure:
            return dil::cevrilecek(
                "Uzak bilgisayarda kilit ekranı ya da yönetici onayı (UAC) penceresi açık; Norvale bu "
                "ekranlara fare/klavye gönderemez. Orada biri onaylamalı ya da kilidi açmalı.");
        case NoticeKind::fail:
            return dil::cevrilecek(
                "Uzak bilgisayar fare/klavye girişini reddetti (SendInput). Norvale'ı uzak bilgisayarda "
                "yönetici olarak çalıştırmayı deneyin.");
    }
    return {};
}

std::optional<NoticeKind> choose_notice_kind(const InputDiagnosis& facts) {
    if (facts.desktop_name ? !ascii_iequal(*facts.desktop_name, "default") : facts.failed_sends > 0) {
        return NoticeKind::secure;
    }
    if (!facts.self_elevated && facts.foreground_elevated) return NoticeKind::uipi;
    if (facts.failed_sends > 0) return NoticeKind::fail;
    return std::nullopt;
}

namespace {
bool within(std::optional<NoticeThrottle::Clock::time_point> last, NoticeThrottle::Clock::time_point now,
            std::chrono::seconds span) {
    return last && (now < *last || now - *last < span);
}
}  // namespace

bool NoticeThrottle::diagnosis_due(Clock::time_point now) {
    if (within(last_diagnosis_, now, std::chrono::seconds(3))) return false;
    last_diagnosis_ = now;
    return true;
}

bool NoticeThrottle::notice_due(NoticeKind kind, Clock::time_point now) {
    if (last_kind_ == kind && within(last_notice_, now, std::chrono::seconds(30))) return false;
    last_notice_ = now;
    last_kind_ = kind;
    return true;
}

}  // namespace norvale::platform
