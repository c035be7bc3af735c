#include "qel-cizici/panik.hpp"

#include <cstdio>
#include <mutex>
#include <utility>

namespace qel_cizici {
namespace {

void standart_hataya_yaz(const PanikBilgisi& bilgi) {
    std::fprintf(stderr, "panik: %s\n", panik_tanimi(bilgi).c_str());
}

// The hook is copied out under the lock and run without it, so a hook that
// panics itself, or that installs another, cannot deadlock.
std::mutex kanca_kilidi;
PanikKancasi& etkin_kanca() {
    static PanikKancasi kanca = standart_hataya_yaz;
    return kanca;
}

}  // namespace

PanikKancasi panik_kancasi_degistir(PanikKancasi kanca) {
    std::lock_guard lock(kanca_kilidi);
    return std::exchange(etkin_kanca(), std::move(kanca));
}

void panik(std::string mesaj, std::source_location konum) {
    PanikBilgisi bilgi{std::move(mesaj), konum};
    PanikKancasi kanca;
    {
        std::lock_guard lock(kanca_kilidi);
        kanca = etkin_kanca();
    }
    if (kanca) kanca(bilgi);
    throw Panik{std::move(bilgi)};
}

std::string panik_tanimi(const PanikBilgisi& bilgi) {
    return bilgi.konum.file_name() + (":" + std::to_string(bilgi.konum.line()) + ": ") + bilgi.mesaj;
}

bool panik_siniri(const std::function<void()>& govde) {
    try {
        govde();
    } catch (const Panik&) {
        return false;
    }
    return true;
}

}  // namespace qel_cizici
