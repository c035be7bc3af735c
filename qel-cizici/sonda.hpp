// The probes: before a GPU or OpenGL window is started, a short check on a
// thread of its own that the machine offers that kind of graphics at all, so
// a missing or unusable driver is found before any window exists and a probe
// that hangs can be given up on. Each probe creates the least it needs,
// releases it and gives one result; none logs or ends the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel-cizici/secim.hpp"

namespace qel_cizici {

// The usable graphics described, or why there is none.
using YoklamaSonucu = std::expected<std::string, std::string>;

// --- The OpenGL probe ------------------------------------------------------

// The three strings a current context gives, as UTF-8 (invalid sequences
// replaced, a missing string empty).
struct GlDizgeleri {
    std::string surum;
    std::string cizici;
    std::string satici;
};

// "{renderer} / {vendor} / OpenGL {version}", refused when the renderer is
// Windows' own GDI Generic or the major version (the leading ASCII digits,
// as an unsigned 32-bit number) is missing or below 2.
YoklamaSonucu opengl_karari(const GlDizgeleri& dizgeler);

// The EGL platforms the OpenGL probe can open a display on.
enum class EglPlatformu : std::uint8_t {
    yuzeysiz,  // Mesa's surfaceless platform: no display server needed
    x11,       // the X display of $DISPLAY
};

// A context through EGL on the first of `sirasi` that opens, never a
// window: a 1x1 pbuffer holds it, current only long enough to read its
// strings. Runs on the calling thread.
YoklamaSonucu opengl_yokla(std::span<const EglPlatformu> sirasi);
// Surfaceless first, else the X display.
YoklamaSonucu opengl_yokla();

// --- The GPU probe -----------------------------------------------------------

// The device kinds as the GPU layer names them.
enum class AygitTuru : std::uint8_t { cpu, integrated_gpu, discrete_gpu, virtual_gpu, other };

struct Bagdastirici {
    std::string ad;
    AygitTuru tur = AygitTuru::other;
};

inline constexpr std::string_view bagdastirici_yok = "DirectX 12 / Vulkan / OpenGL bağdaştırıcısı bulunamadı";

// Every adapter, in order and none filtered out (a software one counts), as
// "name (Vulkan, Kind)" joined by "; "; refused when there is none.
YoklamaSonucu gpu_karari(const std::vector<Bagdastirici>& bagdastiricilar);

// A Vulkan instance and its physical devices. No instance counts as no
// adapter. Runs on the calling thread.
YoklamaSonucu gpu_yokla();

// --- The probe thread ----------------------------------------------------------

// How long the start waits for a probe's answer.
inline constexpr std::chrono::seconds yoklama_suresi{8};

// Runs the probe of `cizici` (GPU or OpenGL) on a new thread named
// "yoklama-{label}" and waits for its answer at most `sure`. The thread is
// never joined: one that hangs is left running and its late answer dropped.
// A time-out and a thread that ended without an answer (or never started)
// are failures with their own texts.
YoklamaSonucu yokla(Cizici cizici, std::chrono::milliseconds sure = yoklama_suresi);
// The same for any probe body, under the label `etiket`.
YoklamaSonucu yokla(std::string_view etiket, std::function<YoklamaSonucu()> govde, std::chrono::milliseconds sure);

}  // namespace qel_cizici
