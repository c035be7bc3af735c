// Thread "reklam" of the main window: fetches the announcement feed at once
// and then every 15 minutes, downloads and decodes each announcement's
// picture, and hands the finished list to the window through `AdsShared`.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/https/client.hpp"
#include "app/resim/resim.hpp"

namespace norvale::ads {

inline constexpr std::chrono::seconds request_time_limit{20};
inline constexpr std::uint64_t feed_cap = 262'144;
inline constexpr std::uint64_t picture_cap = 3'145'728;
inline constexpr std::size_t max_ads = 10;
inline constexpr std::uint32_t max_picture_width = 1600;
inline constexpr std::uint64_t min_interval = 3;
inline constexpr std::uint64_t max_interval = 120;
inline constexpr std::chrono::seconds cycle_period{900};

// One announcement ready to show; never changed once published, so the
// window may keep it after the feed has replaced the list.
struct LoadedAd {
    std::string baslik;
    std::string link;
    resim::Resim picture;  // RGBA, colour premultiplied by alpha
    std::uint64_t id = 0;
};
using Ads = std::vector<std::shared_ptr<const LoadedAd>>;

// What the feed hands to the window, under its lock.
struct AdsShared {
    std::mutex lock;
    Ads ads;                       // at most 10
    std::uint64_t generation = 0;  // + 1 at each replacement
    std::uint64_t interval = 0;    // seconds per announcement
};

// Asks the window for a new frame.
using Repaint = std::function<void()>;

// Where the feed comes from.
struct FeedSource {
    std::string address;  // as configured, not trimmed
    https::Agent agent;   // User-Agent "Norvale/<version>", the system's authorities
};

// Whether `address` starts exactly with "http://" or "https://".
bool is_web_address(std::string_view address);

// `donus_saniye` clamped to 3 … 120.
std::uint64_t clamp_interval(std::uint64_t seconds);

// The size a picture wider than 1600 is shown at: H = ⌊height × 1600 /
// width⌋, the factor the smaller of 1600 / width and H / height, each side
// × factor rounded, at least 1. Narrower pictures keep their size.
std::pair<std::uint32_t, std::uint32_t> shown_size(std::uint32_t width, std::uint32_t height);

// Whether two lists show the same: count, and at each place id, picture
// size and link (titles and pixels are not compared).
bool same_ads(const Ads& a, const Ads& b);

// Replaces the list and interval unless both are the same, then (still
// under the lock) adds one to the generation and asks for a repaint.
// Returns whether it replaced them.
bool publish(AdsShared& shared, Ads ads, std::uint64_t interval, const Repaint& repaint);

// One cycle with one client: the feed, then each picture of its first ten
// usable entries, then the publishing. A feed that cannot be fetched or read
// is logged at debug ("reklam listesi alınamadı: …", target `norvale::ads`)
// and leaves `shared` as it was; an entry whose picture fails is left out.
void run_ads_cycle(const FeedSource& source, AdsShared& shared, const Repaint& repaint);

// The body of thread "reklam": a cycle, 900 s of sleep, for ever.
[[noreturn]] void fetch_ads(const FeedSource& source, const std::shared_ptr<AdsShared>& shared, const Repaint& repaint);

// Starts thread "reklam" when the address is not blank; a thread that
// cannot start is left out.
void start_ads_feed(FeedSource source, std::shared_ptr<AdsShared> shared, Repaint repaint);

}  // namespace norvale::ads
