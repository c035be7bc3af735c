#include "qel-cizici/dusme.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "qel-cizici/gunluk.hpp"

extern char** environ;

namespace qel_cizici {
namespace {

namespace log = norvale::log;
namespace fs = std::filesystem;
using norvale::Error;

constexpr std::string_view log_target = "qel_cizici::dusme";
constexpr std::string_view panik_target = "qel_cizici::gunluk";
constexpr auto bekleme_araligi = std::chrono::milliseconds(50);
constexpr auto bekleme_siniri = std::chrono::seconds(10);
constexpr int en_cok_cerceve = 64;

// Paths of our own renderer stack: the toolkit adapter and the painters.
constexpr std::array<std::string_view, 3> cizici_yollari{"qel-cizici/arayuz/", "qel-cizici/opengl/",
                                                         "qel-cizici/vulkan/"};
constexpr std::array<std::string_view, 5> kayip_sozcukleri{"staging buffer", "device lost", "device is lost",
                                                           "device removed", "device_removed"};

std::atomic<bool> g_isleniyor{false};
std::atomic<bool> g_islendi{false};

struct KendiProgrami {
    norvale::Result<fs::path> dosya = norvale::fail("kendi program dosyası okunmadı");
    std::vector<std::string> argumanlar;  // without the program path
};

std::vector<std::string> komut_satirini_oku() {
    const auto okunan = norvale::files::read_file("/proc/self/cmdline");
    const std::string icerik = okunan && *okunan ? std::move(**okunan) : std::string();
    std::vector<std::string> parcalar;
    std::size_t bas = 0;
    while (bas < icerik.size()) {
        const auto son = icerik.find('\0', bas);
        parcalar.push_back(icerik.substr(bas, son - bas));
        if (son == std::string::npos) break;
        bas = son + 1;
    }
    if (!parcalar.empty()) parcalar.erase(parcalar.begin());
    return parcalar;
}

const KendiProgrami& kendi_programi() {
    static std::once_flag okundu;
    static KendiProgrami program;
    std::call_once(okundu, [] {
        std::error_code hata;
        auto dosya = fs::read_symlink("/proc/self/exe", hata);
        if (hata) {
            program.dosya = norvale::fail(Error::from_os(hata.value(), "kendi program dosyası bulunamadı: {}"));
        } else {
            program.dosya = std::move(dosya);
        }
        program.argumanlar = komut_satirini_oku();
    });
    return program;
}

struct KayitliGirdi {
    std::mutex kilit;
    std::optional<std::string> baytlar;
};
KayitliGirdi& kayitli_girdi() {
    static KayitliGirdi girdi;
    return girdi;
}

std::int64_t unix_saniye() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void ortami_degistir(std::vector<std::string>& ortam, std::string_view ad, std::optional<std::string_view> deger) {
    const std::string onek = std::string(ad) + "=";
    std::erase_if(ortam, [&](const std::string& girdi) { return girdi.starts_with(onek); });
    if (deger) ortam.push_back(onek + std::string(*deger));
}

std::vector<std::string> cocuk_ortami(Cizici cizici, std::optional<std::string_view> sebep) {
    std::vector<std::string> ortam;
    for (char** girdi = environ; girdi != nullptr && *girdi != nullptr; ++girdi) ortam.emplace_back(*girdi);
    ortami_degistir(ortam, cizici_degiskeni, kayit_adi(cizici));
    ortami_degistir(ortam, ebeveyn_degiskeni, std::to_string(::getpid()));
    ortami_degistir(ortam, "QEL_CIZICI_DENEME_HATA", std::nullopt);
    ortami_degistir(ortam, dusme_degiskeni, sebep);
    return ortam;
}

std::vector<char*> c_dizisi(std::vector<std::string>& metinler) {
    std::vector<char*> dizi;
    dizi.reserve(metinler.size() + 1);
    for (auto& metin : metinler) dizi.push_back(metin.data());
    dizi.push_back(nullptr);
    return dizi;
}

// A pipe that holds the registered bytes and then ends; its read end for
// the child, or -1 when nothing was registered.
norvale::Result<int> girdi_borusu() {
    std::optional<std::string> baytlar;
    {
        auto& girdi = kayitli_girdi();
        std::lock_guard kilit(girdi.kilit);
        baytlar = girdi.baytlar;
    }
    if (!baytlar) return -1;
    std::array<int, 2> uclar{};
    if (::pipe2(uclar.data(), O_CLOEXEC) != 0) return norvale::fail(Error::from_errno("giriş borusu açılamadı: {}"));
    // The kept bytes never exceed a pipe's buffer, so this write never waits.
    std::string_view kalan = *baytlar;
    while (!kalan.empty()) {
        const ssize_t n = ::write(uclar[1], kalan.data(), kalan.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        kalan.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(uclar[1]);
    return uclar[0];
}

norvale::Result<pid_t> cocugu_baslat(const fs::path& dosya, std::vector<std::string> argv,
                                     std::vector<std::string> ortam, int girdi) {
    posix_spawn_file_actions_t eylemler;
    ::posix_spawn_file_actions_init(&eylemler);
    if (girdi >= 0) ::posix_spawn_file_actions_adddup2(&eylemler, girdi, STDIN_FILENO);
    auto argv_dizisi = c_dizisi(argv);
    auto ortam_dizisi = c_dizisi(ortam);
    pid_t pid = -1;
    const int hata = ::posix_spawn(&pid, dosya.c_str(), &eylemler, nullptr, argv_dizisi.data(), ortam_dizisi.data());
    ::posix_spawn_file_actions_destroy(&eylemler);
    if (girdi >= 0) ::close(girdi);
    if (hata != 0) return norvale::fail(Error::from_os(hata, "yeni süreç başlatılamadı: {}"));
    return pid;
}

void baskasini_bekle() {
    const auto son = std::chrono::steady_clock::now() + bekleme_siniri;
    while (!g_islendi.load() && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(bekleme_araligi);
}

[[noreturn]] void tekrarda_dur(std::string_view sebep) {
    const std::string ad = uygulama_adi();
    const std::string ayrinti = ayrinti_metni();
    log::warn(log_target, fmt::format("Son {} dakika içinde çizici düşmesi yüzünden bir kez yeniden başlatılmış; "
                                      "döngüye girmemek için yeniden başlatılmıyor. Kalıcı tercih: {}.",
                                      tekrar_penceresi_saniye / 60, gosterim_adi(Cizici::Yazilim)));
    tercihi_kalici_yaz(Cizici::Yazilim);
    bilgi_kutusu_goster(ad, fmt::format("{}: ekran kartı çizicisi yine düştü.\n\nDöngüye girmemek için uygulama bu "
                                        "kez kendini yeniden başlatmıyor. Bundan sonraki açılışlarda yazılım "
                                        "çizicisi (CPU) kullanılacak; uygulamayı yeniden açabilirsiniz.\n\nSebep: "
                                        "{}{}",
                                        ad, sebep, ayrinti));
    gunlugu_bosalt_ve_cik(1);
}

void yeniden_baslat_ve_cik(Cizici dusen, std::string_view sebep) {
    const Cizici sonraki = sonraki_cizici(dusen).value_or(Cizici::Yazilim);
    dusme_isaretini_yaz(dusen, unix_saniye());
    tercihi_kalici_yaz(sonraki);
    deneme_isaretini_sil();
    auto cocuk = yeniden_baslat(sonraki, fmt::format("{} {}", kayit_adi(dusen), sebebi_duzenle(sebep)));
    if (cocuk) {
        log::info(log_target, fmt::format("{} ile yeni süreç başlatıldı (pid {}); bu süreç çıkıyor.",
                                          gosterim_adi(sonraki), *cocuk));
        gunlugu_bosalt_ve_cik(0);
    }
    log::error(log_target,
               fmt::format("Çizici düşmesinden sonra süreç yeniden başlatılamadı: {}", cocuk.error().full_text()));
    log::flush();
    g_islendi.store(true);
}

std::string ascii_kucuk(std::string_view metin) {
    std::string kucuk(metin);
    std::ranges::transform(kucuk, kucuk.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return kucuk;
}

std::string geri_izleme() {
    std::array<void*, en_cok_cerceve> cerceveler{};
    const int sayi = ::backtrace(cerceveler.data(), en_cok_cerceve);
    const std::unique_ptr<char*, decltype(&std::free)> adlar(::backtrace_symbols(cerceveler.data(), sayi), &std::free);
    std::string metin;
    for (int i = 0; i < sayi; ++i) {
        metin += fmt::format("{:>4}: {}\n", i, adlar ? adlar.get()[i] : "?");
    }
    return metin;
}

}  // namespace

void cizici_dustu(std::string_view sebep) {
    if (kapaniyor()) {
        log::info(log_target, fmt::format("Kapanış sırasında aygıt kaybı bildirimi geldi, yok sayılıyor: {}", sebep));
        return;
    }
    const auto etkin = etkin_cizici();
    if (!etkin || *etkin == Cizici::Yazilim) return;
    if (g_isleniyor.exchange(true)) {
        baskasini_bekle();
        return;
    }
    log::error(log_target, fmt::format("GPU çizicisi düştü ({}): {}", gosterim_adi(*etkin), sebep));
    if (tekrar_mi(dusme_isaretinin_damgasi(), unix_saniye())) tekrarda_dur(sebep);
    yeniden_baslat_ve_cik(*etkin, sebep);
}

norvale::Result<pid_t> yeniden_baslat(Cizici cizici, std::optional<std::string_view> sebep) {
    const auto& program = kendi_programi();
    if (!program.dosya) return norvale::fail(program.dosya.error());
    std::vector<std::string> argv{program.dosya->string()};
    argv.insert(argv.end(), program.argumanlar.begin(), program.argumanlar.end());
    auto girdi = girdi_borusu();
    if (!girdi) return norvale::fail(girdi.error());
    return cocugu_baslat(*program.dosya, std::move(argv), cocuk_ortami(cizici, sebep), *girdi);
}

void okunan_girdiyi_kaydet(std::string_view baytlar) {
    auto& girdi = kayitli_girdi();
    std::lock_guard kilit(girdi.kilit);
    std::string& kayit = girdi.baytlar ? *girdi.baytlar : girdi.baytlar.emplace();
    kayit += baytlar.substr(0, kaydedilen_girdi_siniri - std::min(kayit.size(), kaydedilen_girdi_siniri));
}

void kendi_programini_kaydet() { (void)kendi_programi(); }

void aygit_kaybi(LossKind kind, int kod, std::string_view mesaj) {
    std::string ileti(norvale::text::trim_space(mesaj));
    if (ileti.empty()) ileti = "sebep bildirilmedi";
    if (kind == LossKind::destroyed) {
        log::info(log_target, fmt::format("Vulkan aygıtı program tarafından bırakıldı: {}", ileti));
        return;
    }
    log::error(log_target, fmt::format("Vulkan aygıtı kayboldu (kod {}): {}", kod, ileti));
    log::flush();
    cizici_dustu(fmt::format("Vulkan aygıt kaybı (kod {}): {}", kod, ileti));
}

void panik_bildir(const PanikKancaDurumu& durum, const PanikBilgisi& bilgi) {
    const std::string tanim = panik_tanimi(bilgi);
    log::error(panik_target, fmt::format("Beklenmeyen hata: {}\n{}", tanim, geri_izleme()));
    if (cizici_panigi_mi(bilgi.konum.file_name(), bilgi.mesaj)) {
        const auto ileti = norvale::text::trim_space(bilgi.mesaj);
        cizici_dustu(fmt::format("çizici yığınında panik ({}:{}): {}", bilgi.konum.file_name(), bilgi.konum.line(),
                                 ileti.empty() ? std::string_view("(ileti yok)") : ileti));
    }
    const auto gunluk = gunluk_dosyasi_yolu();
    hata_kutusu(durum.uygulama_adi, fmt::format("{} beklenmeyen bir hatayla karşılaştı:\n\n{}\n\nAyrıntılar: {}",
                                                durum.uygulama_adi, tanim, gunluk ? gunluk->string() : ""));
    if (durum.onceki) durum.onceki(bilgi);
}

void bilgi_kutusu_goster(std::string_view baslik, std::string_view metin) {
    bool tamam = true;
    try {
        std::thread kutu([&] { tamam = panik_siniri([&] { bilgi_kutusu(baslik, metin); }); });
        kutu.join();
    } catch (const std::system_error& hata) {
        panik(fmt::format("bilgi kutusu iş parçacığı başlatılamadı: {}", hata.what()));
    }
    if (!tamam) log::error(log_target, "Bilgi kutusu gösterilemedi.");
}

std::string sebebi_duzenle(std::string_view sebep) {
    std::istringstream sozcukler{std::string(sebep)};
    std::string duz;
    std::string sozcuk;
    while (sozcukler >> sozcuk) {
        if (!duz.empty()) duz += ' ';
        duz += sozcuk;
    }
    // Characters are counted as code points, so a cut never splits one.
    std::size_t at = 0;
    std::size_t sayi = 0;
    while (at < duz.size() && sayi < sebep_siniri) {
        (void)norvale::text::next_code_point(duz, at);
        ++sayi;
    }
    if (at < duz.size()) return duz.substr(0, at) + "…";
    return duz;
}

bool tekrar_mi(std::optional<std::uint64_t> damga, std::int64_t simdi) {
    if (!damga) return false;
    const std::uint64_t su_an = simdi < 0 ? 0 : static_cast<std::uint64_t>(simdi);
    const std::uint64_t fark = *damga > su_an ? *damga - su_an : su_an - *damga;
    return fark <= static_cast<std::uint64_t>(tekrar_penceresi_saniye);
}

bool cizici_panigi_mi(std::string_view kaynak_dosya, std::string_view mesaj) {
    std::string yol = ascii_kucuk(kaynak_dosya);
    std::ranges::replace(yol, '\\', '/');
    if (std::ranges::any_of(cizici_yollari, [&](std::string_view parca) { return yol.contains(parca); })) return true;
    const std::string ileti = ascii_kucuk(mesaj);
    if (std::ranges::any_of(kayip_sozcukleri, [&](std::string_view s) { return ileti.contains(s); })) return true;
    return ileti.contains("surface") && ileti.contains("lost");
}

}  // namespace qel_cizici
