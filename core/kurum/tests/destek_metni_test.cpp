#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/kurum/destek_metni.hpp"

namespace norvale::kurum {
namespace {

TEST(KurumDestegiMetni, NamesThePersonAndTheRole) {
    const std::vector<std::pair<proto::KurumRolu, std::string>> cases{
        {proto::KurumRolu::Yonetici, "Kurum desteği: Ayşe Kaya (Yönetici)"},
        {proto::KurumRolu::Destek, "Kurum desteği: Ayşe Kaya (Destek personeli)"},
        {proto::KurumRolu::Kullanici, "Kurum desteği: Ayşe Kaya (Kullanıcı)"},
    };
    for (const auto& [rol, label] : cases) {
        proto::BelgeIcerigi belge;
        belge.ad = "Ayşe Kaya";
        belge.rol = rol;
        EXPECT_EQ(kurum_destegi_metni(belge), label);
    }
}

}  // namespace
}  // namespace norvale::kurum
