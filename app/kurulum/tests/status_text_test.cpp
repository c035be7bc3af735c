#include "app/kurulum/status_text.hpp"

#include <gtest/gtest.h>

namespace norvale::kurulum {
namespace {

using namespace update;

TEST(UpdateStatusText, OneLinePerStatusWithThePercentRoundedDown) {
    const std::vector<std::pair<UpdateStatus, std::optional<std::string>>> cases = {
        {Idle{}, std::nullopt},
        {Downloading{"0.4", 0, 0}, "Sürüm 0.4 indiriliyor…"},
        {Downloading{"0.4", 999, 1000}, "Sürüm 0.4 indiriliyor… %99"},
        {Downloading{"0.4", 1001, 1000}, "Sürüm 0.4 indiriliyor… %100"},
        {Installing{"v0.4"}, "Sürüm v0.4 kuruluyor…"},
        {Installed{"0.4"}, "Sürüm 0.4 kuruldu. Yeniden başlatınca açılır."},
        {AutoUpdateFailed{"Bu işletim sistemi için paket yok"},
         "Otomatik güncelleme yapılamadı: Bu işletim sistemi için paket yok. İndirme sayfasından güncelleyin."},
        {InstallFailed{"eksik indirme (1 / 2 bayt)"}, "Güncelleme kurulamadı: eksik indirme (1 / 2 bayt)"},
    };
    for (const auto& [status, text] : cases) EXPECT_EQ(update_status_text(status), text) << status.index();
}

}  // namespace
}  // namespace norvale::kurulum
