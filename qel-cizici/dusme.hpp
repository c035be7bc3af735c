// Crash and device-loss handling: a GPU or OpenGL window that loses its
// device, or whose renderer stack panics, ends in an orderly relaunch with the
// next renderer (crash marker, preference, child, exit 0); a second crash
// within ten minutes stops the cycle (software preference, box, exit 1). The
// panic hook that every process of the library gets lives here too.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "qel-cizici/panik.hpp"
#include "qel-cizici/secim.hpp"

namespace qel_cizici {

// A crash marker stamped this close to now, either way, makes a repeat.
inline constexpr std::int64_t tekrar_penceresi_saniye = 600;
// A normalised reason longer than this is cut and ends in "…".
inline constexpr std::size_t sebep_siniri = 300;

// Handles one renderer crash; callable from any thread. Returns when there is
// nothing to do (shutting down, software renderer, no window yet), after
// another call handled the event without ending the process, or after a
// failed relaunch; otherwise it ends the process (0 relaunched, 1 repeat).
void cizici_dustu(std::string_view sebep);

// Starts this program again with `cizici` and the crash reason, not waited
// for: the same executable and arguments, this environment with the relaunch
// variables set (a new array: this process's own stays as it is), standard
// input as registered by `okunan_girdiyi_kaydet`. The child's id, or why it
// could not start.
norvale::Result<pid_t> yeniden_baslat(Cizici cizici, std::optional<std::string_view> sebep);

// What the run step consumed of standard input before any window started
// (a password line): a relaunched child reads these bytes, then end of input,
// instead of the pipe whose bytes are already gone. Up to
// `kaydedilen_girdi_siniri` bytes are kept.
inline constexpr std::size_t kaydedilen_girdi_siniri = 65'536;
void okunan_girdiyi_kaydet(std::string_view baytlar);

// Reads the own executable and arguments from procfs, once; `cizici_baslat`
// calls it first, so that a program file replaced later is still found.
void kendi_programini_kaydet();

// The GPU layer's report of a lost device. `destroyed`: the program released
// it itself, only logged.
enum class LossKind : std::uint8_t { destroyed, lost };
void aygit_kaybi(LossKind kind, int kod, std::string_view mesaj);

// The panic hook's state: the application name and the hook it replaced,
// which runs after it.
struct PanikKancaDurumu {
    std::string uygulama_adi;
    PanikKancasi onceki;
};
// Logs the panic with a backtrace, hands a renderer-stack panic to
// `cizici_dustu`, shows the error box on the panicking thread and runs the
// previous hook.
void panik_bildir(const PanikKancaDurumu& durum, const PanikBilgisi& bilgi);

// Shows the information box on a thread of its own and waits for it.
void bilgi_kutusu_goster(std::string_view baslik, std::string_view metin);

// --- Decision rules ----------------------------------------------------------

// Words joined by single blanks, cut to `sebep_siniri` characters + "…".
std::string sebebi_duzenle(std::string_view sebep);
// Whether the marker's stamp lies within `tekrar_penceresi_saniye` of now.
bool tekrar_mi(std::optional<std::uint64_t> damga, std::int64_t simdi);
// Whether a panic comes from the renderer stack: raised in the toolkit
// adapter or a painter, or with a message that names a lost device.
bool cizici_panigi_mi(std::string_view kaynak_dosya, std::string_view mesaj);

}  // namespace qel_cizici
