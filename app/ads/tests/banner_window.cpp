// A window that shows only the banner, for the tests that click it: two
// announcements of one colour each, linking to the first two arguments, on a
// clock that runs the seconds written in the file of the third argument
// ahead of the real one.
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/ads/banner.hpp"
#include "app/brand/brand.hpp"
#include "app/kit/theme.hpp"
#include "qel-cizici/kopru/calistir.hpp"

namespace {

using namespace norvale;

std::shared_ptr<const ads::LoadedAd> announcement(std::uint64_t id, std::string link, std::uint8_t red) {
    resim::Resim picture{1000, 100, {}};
    for (int i = 0; i < 1000 * 100; ++i) picture.rgba.insert(picture.rgba.end(), {red, 90, 200, 255});
    return std::make_shared<const ads::LoadedAd>(ads::LoadedAd{"", std::move(link), std::move(picture), id});
}

class BannerWindow final : public qel_cizici::Uygulama {
public:
    BannerWindow(qel_cizici::UiContext& context, std::vector<std::string> links, std::string clock_file)
        : ui_(context, *brand::BRAND, kit::tema_uygula(context)) {
        state_.shared = std::make_shared<ads::AdsShared>();
        state_.shared->ads = {announcement(1, links[0], 200), announcement(2, links[1], 40)};
        state_.shared->interval = 3;
        state_.shared->generation = 1;
        state_.now = [clock_file] {
            long ahead = 0;
            std::ifstream(clock_file) >> ahead;
            return std::chrono::steady_clock::now() + std::chrono::seconds(ahead);
        };
        state_.last_switch = state_.now();
    }

    void update(qel_cizici::UiContext& context) override {
        ads::sync_ads_banner(state_, context);
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        ads::ads_banner_panel(state_, ui_, {{0, 0}, size});
    }

private:
    kit::Ui ui_;
    ads::AdsBannerState state_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    std::vector<std::string> links{argv[1], argv[2]};
    std::string clock_file = argv[3];
    qel_cizici::PencereAyarlari pencere;
    pencere.baslik = "reklam-bandi";
    pencere.gorunum.inner_size = qel_cizici::WindowSize{752, 200};
    pencere.kalici = false;
    auto run = qel_cizici::cizici_ile_calistir(std::move(pencere), [&](qel_cizici::UiContext& context) {
        return std::make_unique<BannerWindow>(context, links, clock_file);
    });
    return run ? 0 : 1;
}
