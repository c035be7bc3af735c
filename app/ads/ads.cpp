#include "app/ads/ads.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "app/ads/feed.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"

namespace norvale::ads {
namespace {

constexpr std::string_view log_target = "norvale::ads";

std::uint32_t scaled_side(std::uint32_t side, double factor) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(side * factor)));
}

// Steps 2 to 5 for one entry: nothing when its picture cannot be had.
std::optional<LoadedAd> load_ad(https::Client& client, FeedAd entry) {
    auto file = client.get_text(entry.resim, picture_cap);
    if (!file) return std::nullopt;
    auto picture = resim::decode({reinterpret_cast<const std::uint8_t*>(file->data()), file->size()});
    if (!picture) return std::nullopt;
    if (picture->width > max_picture_width) {
        const auto [width, height] = shown_size(picture->width, picture->height);
        *picture = resim::resize(*picture, width, height, resim::Filter::triangle);
    }
    resim::premultiply_alpha(*picture);
    return LoadedAd{std::move(entry.baslik), std::move(entry.link), std::move(*picture), entry.id};
}

struct Loaded {
    Ads ads;
    std::uint64_t interval = 0;
};

Result<Loaded> load_feed(const FeedSource& source) {
    auto client = https::Client::create(source.agent, {.time_limit = request_time_limit});
    if (!client) return fail(client.error());
    auto body = client->get_text(source.address, feed_cap);
    if (!body) return fail(body.error());
    auto feed = read_feed(*body);
    if (!feed) return fail(feed.error());
    if (!feed->aktif) return Loaded{};
    Loaded loaded{.ads = {}, .interval = clamp_interval(feed->donus_saniye)};
    const std::size_t considered = std::min(feed->reklamlar.size(), max_ads);
    for (auto& entry : std::span(feed->reklamlar).first(considered)) {
        if (!is_web_address(entry.link) || !is_web_address(entry.resim)) continue;
        if (auto ad = load_ad(*client, std::move(entry)))
            loaded.ads.push_back(std::make_shared<const LoadedAd>(std::move(*ad)));
    }
    return loaded;
}

}  // namespace

bool is_web_address(std::string_view address) {
    return address.starts_with("http://") || address.starts_with("https://");
}

std::uint64_t clamp_interval(std::uint64_t seconds) { return std::clamp(seconds, min_interval, max_interval); }

std::pair<std::uint32_t, std::uint32_t> shown_size(std::uint32_t width, std::uint32_t height) {
    if (width <= max_picture_width) return {width, height};
    const std::uint32_t target_height = height * max_picture_width / width;
    const double factor =
        std::min(static_cast<double>(max_picture_width) / width, static_cast<double>(target_height) / height);
    return {scaled_side(width, factor), scaled_side(height, factor)};
}

bool same_ads(const Ads& a, const Ads& b) {
    return std::ranges::equal(a, b, [](const auto& x, const auto& y) {
        return x->id == y->id && x->picture.width == y->picture.width && x->picture.height == y->picture.height &&
               x->link == y->link;
    });
}

bool publish(AdsShared& shared, Ads ads, std::uint64_t interval, const Repaint& repaint) {
    const std::lock_guard hold(shared.lock);
    if (interval == shared.interval && same_ads(ads, shared.ads)) return false;
    shared.ads = std::move(ads);
    shared.interval = interval;
    ++shared.generation;
    if (repaint) repaint();
    return true;
}

void run_ads_cycle(const FeedSource& source, AdsShared& shared, const Repaint& repaint) {
    auto loaded = load_feed(source);
    if (!loaded) {
        log::debug(log_target, fmt::format("reklam listesi alınamadı: {}", loaded.error().full_text()));
        return;
    }
    publish(shared, std::move(loaded->ads), loaded->interval, repaint);
}

void fetch_ads(const FeedSource& source, const std::shared_ptr<AdsShared>& shared, const Repaint& repaint) {
    for (;;) {
        run_ads_cycle(source, *shared, repaint);
        std::this_thread::sleep_for(cycle_period);
    }
}

void start_ads_feed(FeedSource source, std::shared_ptr<AdsShared> shared, Repaint repaint) {
    if (text::is_blank(source.address)) return;
    auto body = [source = std::move(source), shared = std::move(shared), repaint = std::move(repaint)] {
        fetch_ads(source, shared, repaint);
    };
    // Without the thread the banner stays hidden, as with no address.
    static_cast<void>(try_start_detached_thread("reklam", "reklam akışı başlatılamadı", std::move(body)));
}

}  // namespace norvale::ads
