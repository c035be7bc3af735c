#include "qel-cizici/sonda.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/thread.hpp"
#include "qel-cizici/panik.hpp"

namespace qel_cizici {
namespace {

// --- OpenGL through EGL -----------------------------------------------------

constexpr unsigned gl_vendor = 0x1F00;
constexpr unsigned gl_renderer = 0x1F01;
constexpr unsigned gl_version = 0x1F02;
using GlGetString = const unsigned char* (*)(unsigned name);

bool uzanti_var(const char* uzantilar, std::string_view ad) {
    if (uzantilar == nullptr) return false;
    const std::string_view liste(uzantilar);
    for (std::size_t bas = 0; bas < liste.size();) {
        const auto son = std::min(liste.find(' ', bas), liste.size());
        if (liste.substr(bas, son - bas) == ad) return true;
        bas = son + 1;
    }
    return false;
}

std::string egl_hatasi(std::string_view metin) { return fmt::format("{}: 0x{:04X}", metin, eglGetError()); }

// An initialised display of the first platform of `sirasi` that the
// library offers and that opens, or none.
EGLDisplay bir_ekran_ac(std::span<const EglPlatformu> sirasi) {
    const char* istemci = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    for (const EglPlatformu platform : sirasi) {
        const bool yuzeysiz = platform == EglPlatformu::yuzeysiz;
        const bool sunuluyor =
            yuzeysiz ? uzanti_var(istemci, "EGL_MESA_platform_surfaceless")
                     : uzanti_var(istemci, "EGL_KHR_platform_x11") || uzanti_var(istemci, "EGL_EXT_platform_x11");
        if (!sunuluyor) continue;
        EGLDisplay ekran = eglGetPlatformDisplay(yuzeysiz ? EGL_PLATFORM_SURFACELESS_MESA : EGL_PLATFORM_X11_KHR,
                                                 EGL_DEFAULT_DISPLAY, nullptr);
        if (ekran != EGL_NO_DISPLAY && eglInitialize(ekran, nullptr, nullptr) == EGL_TRUE) return ekran;
    }
    return EGL_NO_DISPLAY;
}

// What the probe made, released in reverse order whichever step failed.
struct EglKaynaklari {
    EGLDisplay ekran = EGL_NO_DISPLAY;
    EGLSurface yuzey = EGL_NO_SURFACE;
    EGLContext baglam = EGL_NO_CONTEXT;

    EglKaynaklari() = default;
    EglKaynaklari(const EglKaynaklari&) = delete;
    EglKaynaklari& operator=(const EglKaynaklari&) = delete;
    ~EglKaynaklari() {
        if (ekran == EGL_NO_DISPLAY) return;
        eglMakeCurrent(ekran, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (baglam != EGL_NO_CONTEXT) eglDestroyContext(ekran, baglam);
        if (yuzey != EGL_NO_SURFACE) eglDestroySurface(ekran, yuzey);
        eglTerminate(ekran);
        eglReleaseThread();
    }
};

std::string gl_dizgesi(GlGetString oku, unsigned ad) {
    const unsigned char* dizge = oku(ad);
    if (dizge == nullptr) return {};
    return norvale::text::decode_lossy(std::string_view(reinterpret_cast<const char*>(dizge)));
}

// Makes a context current on `k` (a 1x1 pbuffer holds it on either platform).
std::optional<std::string> baglami_etkinlestir(EglKaynaklari& k) {
    if (eglBindAPI(EGL_OPENGL_API) == EGL_FALSE) return egl_hatasi("OpenGL arabirimi seçilemedi");
    // Any configuration that draws OpenGL into a pbuffer: the probe only
    // reads strings.
    constexpr std::array<EGLint, 5> istek{EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                          EGL_NONE};
    EGLConfig yapilandirma = nullptr;
    EGLint bulunan = 0;
    if (eglChooseConfig(k.ekran, istek.data(), &yapilandirma, 1, &bulunan) == EGL_FALSE || bulunan < 1) {
        return "uygun OpenGL piksel biçimi yok";
    }
    constexpr std::array<EGLint, 5> boyut{EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    k.yuzey = eglCreatePbufferSurface(k.ekran, yapilandirma, boyut.data());
    if (k.yuzey == EGL_NO_SURFACE) return egl_hatasi("yoklama yüzeyi açılamadı");
    k.baglam = eglCreateContext(k.ekran, yapilandirma, EGL_NO_CONTEXT, nullptr);
    if (k.baglam == EGL_NO_CONTEXT) return "OpenGL bağlamı oluşturulamadı";
    if (eglMakeCurrent(k.ekran, k.yuzey, k.yuzey, k.baglam) == EGL_FALSE) return "OpenGL bağlamı etkinleştirilemedi";
    return std::nullopt;
}

// --- Vulkan ------------------------------------------------------------------

std::string_view tur_adi(AygitTuru tur) {
    switch (tur) {
        case AygitTuru::cpu: return "Cpu";
        case AygitTuru::integrated_gpu: return "IntegratedGpu";
        case AygitTuru::discrete_gpu: return "DiscreteGpu";
        case AygitTuru::virtual_gpu: return "VirtualGpu";
        case AygitTuru::other: break;
    }
    return "Other";
}

AygitTuru vulkan_turu(VkPhysicalDeviceType tur) {
    switch (tur) {
        case VK_PHYSICAL_DEVICE_TYPE_CPU: return AygitTuru::cpu;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return AygitTuru::integrated_gpu;
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return AygitTuru::discrete_gpu;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return AygitTuru::virtual_gpu;
        default: return AygitTuru::other;
    }
}

std::vector<Bagdastirici> bagdastiricilari_say(VkInstance ornek) {
    std::vector<VkPhysicalDevice> aygitlar;
    VkResult sonuc = VK_INCOMPLETE;
    while (sonuc == VK_INCOMPLETE) {
        std::uint32_t sayi = 0;
        if (vkEnumeratePhysicalDevices(ornek, &sayi, nullptr) != VK_SUCCESS) return {};
        aygitlar.resize(sayi);
        sonuc = vkEnumeratePhysicalDevices(ornek, &sayi, aygitlar.data());
        aygitlar.resize(sayi);
    }
    if (sonuc != VK_SUCCESS) return {};
    std::vector<Bagdastirici> bagdastiricilar;
    for (VkPhysicalDevice aygit : aygitlar) {
        VkPhysicalDeviceProperties ozellikler{};
        vkGetPhysicalDeviceProperties(aygit, &ozellikler);
        const std::string_view ad(ozellikler.deviceName,
                                  ::strnlen(ozellikler.deviceName, sizeof ozellikler.deviceName));
        bagdastiricilar.push_back({norvale::text::decode_lossy(ad), vulkan_turu(ozellikler.deviceType)});
    }
    return bagdastiricilar;
}

// --- The probe thread's channel -------------------------------------------------

// One answer from the probe thread, or the news that the thread ended
// without one; the waiting side may have given up long before.
struct Kanal {
    std::mutex kilit;
    std::condition_variable degisti;
    std::optional<YoklamaSonucu> sonuc;
    bool kapandi = false;
};

// Closes the channel when the thread's body is destroyed, run or not.
class Gonderici {
public:
    explicit Gonderici(std::shared_ptr<Kanal> kanal) : kanal_(std::move(kanal)) {}
    Gonderici(Gonderici&&) = default;
    Gonderici(const Gonderici&) = delete;
    Gonderici& operator=(const Gonderici&) = delete;
    Gonderici& operator=(Gonderici&&) = delete;
    ~Gonderici() {
        if (!kanal_) return;
        const std::lock_guard kilit(kanal_->kilit);
        kanal_->kapandi = true;
        kanal_->degisti.notify_all();
    }
    void gonder(YoklamaSonucu sonuc) {
        const std::lock_guard kilit(kanal_->kilit);
        kanal_->sonuc = std::move(sonuc);
        kanal_->degisti.notify_all();
    }

private:
    std::shared_ptr<Kanal> kanal_;
};

}  // namespace

YoklamaSonucu opengl_karari(const GlDizgeleri& dizgeler) {
    std::string tanim = fmt::format("{} / {} / OpenGL {}", dizgeler.cizici, dizgeler.satici, dizgeler.surum);
    if (dizgeler.cizici.find("GDI Generic") != std::string::npos) {
        return std::unexpected(fmt::format("yalnızca Microsoft GDI Generic OpenGL 1.1 var ({})", tanim));
    }
    const std::string_view surum = dizgeler.surum;
    const auto rakamlar = std::min(surum.find_first_not_of("0123456789"), surum.size());
    std::uint32_t ana = 0;
    const auto [son, hata] = std::from_chars(surum.data(), surum.data() + rakamlar, ana);
    if (rakamlar == 0 || hata != std::errc{} || ana < 2) {
        return std::unexpected(fmt::format("OpenGL 2.0 ya da üstü gerekli ({})", tanim));
    }
    return tanim;
}

YoklamaSonucu opengl_yokla(std::span<const EglPlatformu> sirasi) {
    EglKaynaklari k;
    k.ekran = bir_ekran_ac(sirasi);
    if (k.ekran == EGL_NO_DISPLAY) return std::unexpected(egl_hatasi("EGL ekranı açılamadı"));
    if (auto hata = baglami_etkinlestir(k)) return std::unexpected(std::move(*hata));
    const auto oku = reinterpret_cast<GlGetString>(eglGetProcAddress("glGetString"));
    if (oku == nullptr) return std::unexpected("glGetString bulunamadı");
    const GlDizgeleri dizgeler{gl_dizgesi(oku, gl_version), gl_dizgesi(oku, gl_renderer), gl_dizgesi(oku, gl_vendor)};
    eglMakeCurrent(k.ekran, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    return opengl_karari(dizgeler);
}

YoklamaSonucu opengl_yokla() {
    constexpr std::array sira{EglPlatformu::yuzeysiz, EglPlatformu::x11};
    return opengl_yokla(sira);
}

YoklamaSonucu gpu_karari(const std::vector<Bagdastirici>& bagdastiricilar) {
    if (bagdastiricilar.empty()) return std::unexpected(std::string(bagdastirici_yok));
    std::string tanim;
    for (const auto& [ad, tur] : bagdastiricilar) {
        if (!tanim.empty()) tanim += "; ";
        tanim += fmt::format("{} (Vulkan, {})", ad, tur_adi(tur));
    }
    return tanim;
}

YoklamaSonucu gpu_yokla() {
    VkApplicationInfo uygulama{};
    uygulama.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    uygulama.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo istek{};
    istek.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    istek.pApplicationInfo = &uygulama;
    VkInstance ornek = VK_NULL_HANDLE;
    if (vkCreateInstance(&istek, nullptr, &ornek) != VK_SUCCESS) return gpu_karari({});
    const auto bagdastiricilar = bagdastiricilari_say(ornek);
    vkDestroyInstance(ornek, nullptr);
    return gpu_karari(bagdastiricilar);
}

YoklamaSonucu yokla(std::string_view etiket, std::function<YoklamaSonucu()> govde, std::chrono::milliseconds sure) {
    auto kanal = std::make_shared<Kanal>();
    // A thread that cannot start destroys its body unrun, which closes the
    // channel: the wait below then ends at once.
    (void)norvale::try_start_detached_thread(fmt::format("yoklama-{}", etiket), "yoklama iş parçacığı başlatılamadı",
                                             [gonderici = Gonderici(kanal), govde = std::move(govde)]() mutable {
                                                 panik_siniri([&] { gonderici.gonder(govde()); });
                                             });
    std::unique_lock kilit(kanal->kilit);
    kanal->degisti.wait_until(kilit, std::chrono::steady_clock::now() + sure,
                              [&] { return kanal->sonuc || kanal->kapandi; });
    if (kanal->sonuc) return std::move(*kanal->sonuc);
    if (!kanal->kapandi) {
        return std::unexpected(fmt::format("{} yoklaması {} sn içinde yanıt vermedi", etiket,
                                           std::chrono::duration<double>(sure).count()));
    }
    return std::unexpected(fmt::format("{} yoklaması yarıda kaldı", etiket));
}

YoklamaSonucu yokla(Cizici cizici, std::chrono::milliseconds sure) {
    using Govde = YoklamaSonucu (*)();
    const Govde govde = cizici == Cizici::Gpu ? &gpu_yokla : static_cast<Govde>(&opengl_yokla);
    return yokla(yoklama_etiketi(cizici), govde, sure);
}

}  // namespace qel_cizici
