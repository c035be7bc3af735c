#include "core/kuyruk/listeler.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "base/files.hpp"
#include "core/files/fs_helpers.hpp"
#include "core/files/records.hpp"

namespace norvale::kuyruk {

namespace fs = std::filesystem;

Error reddin_hatasi(std::string metin) {
    const auto tur = proto::request_refusal(metin);
    Error hata(std::move(metin));
    return tur ? std::move(hata).with_kind(*tur) : hata;
}

rt::awaitable<Result<proto::host_msg::DirListing>> uzak_klasoru_listele(Parcalar parcalar, std::string yol) {
    const std::uint64_t id = files::random_request_id();
    auto asking = hosta_sor(parcalar, &Bekleyenler::listeler, id, proto::viewer_msg::ListDir{id, std::move(yol)});
    auto first = co_await std::move(asking);
    const Error alinamadi("Klasör listesi alınamadı");
    switch (first.index()) {
        case 0: {
            auto& gelen = std::get<0>(first);
            if (!gelen) co_return std::unexpected(alinamadi);
            co_return std::move(*gelen);
        }
        case 1: {
            auto& ret = std::get<1>(first);
            co_return std::unexpected(ret ? reddin_hatasi(std::move(ret->text)) : alinamadi);
        }
        default: co_return std::unexpected(Error("Uzak bilgisayar yanıt vermedi"));
    }
}

void yerel_yolu_gez(const fs::path& yol, const std::string& goreli, std::vector<YerelOge>& sonuc) {
    struct stat bilgi {};
    if (::lstat(yol.c_str(), &bilgi) != 0 || S_ISLNK(bilgi.st_mode)) return;
    if (S_ISREG(bilgi.st_mode)) {
        sonuc.push_back({goreli, yol, static_cast<std::uint64_t>(bilgi.st_size)});
        return;
    }
    if (!S_ISDIR(bilgi.st_mode)) return;
    std::error_code hata;
    fs::directory_iterator klasor(yol, hata);
    if (hata) return;
    std::vector<std::string> adlar;
    for (; klasor != fs::directory_iterator(); klasor.increment(hata)) {
        if (hata) break;
        adlar.push_back(klasor->path().filename().native());
    }
    std::ranges::sort(adlar);  // by bytes: char_traits<char> compares as unsigned
    for (const std::string& ad : adlar) yerel_yolu_gez(yol / ad, goreli + "/" + files::path_text(ad), sonuc);
}

std::vector<YerelOge> yerel_ogeleri_topla(const std::vector<std::string>& yollar) {
    std::vector<YerelOge> sonuc;
    for (const std::string& secilen : yollar) {
        const std::optional<std::string> ad = files::last_component(secilen);
        if (!ad) continue;
        // Without a trailing "/", so that a selected link is not followed.
        fs::path yol(secilen);
        while (!yol.has_filename() && yol.has_relative_path()) yol = yol.parent_path();
        yerel_yolu_gez(yol, files::path_text(*ad), sonuc);
    }
    return sonuc;
}

}  // namespace norvale::kuyruk
