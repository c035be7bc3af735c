// The announcement banner at the bottom of the main window: it starts the
// feed, takes each new list over as textures, and shows one announcement at
// a time, the next after the feed's interval, opening its link on a click.
// The main window calls these from its frame: `start_ads_banner` on its
// first frame, `sync_ads_banner` on every frame, then `ads_banner_panel`
// after the navigation and before the content.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/ads/ads.hpp"
#include "app/kit/widgets.hpp"
#include "qel-cizici/ui-yazilim/primitives.hpp"

namespace qel_cizici {
class UiContext;
}

namespace norvale::ads {

using BannerClock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr float banner_min_height = 64;
inline constexpr float banner_max_height = 120;
inline constexpr float banner_radius = 12;
// While the banner shows, the window draws at least this often.
inline constexpr std::chrono::milliseconds banner_redraw{500};

struct BannerTexture {
    ui_yazilim::TextureId texture;
    std::shared_ptr<const LoadedAd> ad;
};

// The banner's state in the main window, for the window's life.
struct AdsBannerState {
    std::shared_ptr<AdsShared> shared;
    BannerClock now = std::chrono::steady_clock::now;
    std::vector<BannerTexture> textures;  // the list shown, in the feed's order
    std::chrono::seconds interval{min_interval};
    std::chrono::steady_clock::time_point last_switch;
    std::uint64_t seen_generation = 0;
    std::uint64_t index = 0;  // the announcement on screen
};

// The state, with thread "reklam" fetching from `source` when its address
// is not blank (a thread that cannot start leaves the banner hidden).
AdsBannerState start_ads_banner(FeedSource source, Repaint repaint, BannerClock now = std::chrono::steady_clock::now);

// Takes a newer published list over, under the feed's lock: one texture per
// announcement (linear filtering, clamped, no mipmaps), the old ones freed,
// the first announcement shown from now, the interval at least 3 s.
void sync_ads_banner(AdsBannerState& state, qel_cizici::UiContext& context);

// The next announcement once the interval has passed (one step a frame).
void rotate_ads(AdsBannerState& state);

// The banner's height in a `width` wide area for a picture of that size:
// width over the picture's aspect (at least 1), within 64 … 120.
float banner_height(float width, std::uint32_t picture_width, std::uint32_t picture_height);

// The texture coordinates that crop a picture of aspect `picture` around
// its centre so that it covers a rectangle of aspect `rect` undistorted.
struct Crop {
    ImVec2 uv_min;
    ImVec2 uv_max;
    bool operator==(const Crop&) const = default;
};
Crop centre_crop(float rect, float picture);

// The panel at the bottom of `area` (what the navigation leaves), as wide
// as it, filled with the brand's background under the toolkit's separator,
// holding the banner; its height, or 0 and no panel without announcements.
float ads_banner_panel(AdsBannerState& state, kit::Ui& ui, ImRect area);

// The banner across the current window's available width: the picture,
// its outline, the "Reklam" badge, the position dots; the hand pointer and
// the title over it; a click or a keyboard activation opens its link.
void ads_banner(AdsBannerState& state, kit::Ui& ui);

}  // namespace norvale::ads
