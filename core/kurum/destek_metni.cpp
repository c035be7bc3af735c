#include "core/kurum/destek_metni.hpp"

#include <string_view>

#include "core/dil/dil.hpp"

namespace norvale::kurum {
namespace {

std::string_view rol_adi(proto::KurumRolu rol) {
    switch (rol) {
        case proto::KurumRolu::Yonetici: return "Yönetici";
        case proto::KurumRolu::Destek: return "Destek personeli";
        case proto::KurumRolu::Kullanici: break;
    }
    return "Kullanıcı";
}

}  // namespace

std::string kurum_destegi_metni(const proto::BelgeIcerigi& belge) {
    return dil::bicimle(dil::cevir("Kurum desteği: {} ({})"), {belge.ad, rol_adi(belge.rol)});
}

}  // namespace norvale::kurum
