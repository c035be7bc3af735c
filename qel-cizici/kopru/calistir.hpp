// The one way a program opens a window: `cizici_ile_calistir` picks the
// renderer (forced, moved on by a crashed start, remembered), probes it,
// runs the window, moves on to the next renderer when a run fails before
// the application was built, and relaunches the process with the software
// renderer after such a failure.
#pragma once

#include "base/error.hpp"
#include "qel-cizici/kopru/uygulama.hpp"
#include "qel-cizici/secim.hpp"

namespace qel_cizici {

// On the main thread; returns when the window has closed, or ends the
// process (0) after relaunching it with the software renderer. An error is
// for the caller's `olumcul_hata_cik`. The GPU run fails before building
// the application (no Vulkan painter yet). The software renderer runs in
// this process when no GPU or OpenGL run failed to start; without a creator
// left it refuses ("Grafik arayüz başlatılamadı.\n\n…").
norvale::Result<void> cizici_ile_calistir(PencereAyarlari pencere, UygulamaKurucusu kurucu);

// The software window of `pencere` on the window loop, once SDL's video is
// open: created hidden (centred by its outer rectangle when `ortala`), the
// application built once, frames painted by the CPU; the attempt guard
// counts painted frames only. Fails with "Pencere oluşturulamadı: {}" or
// "Yazılım çizicisinin piksel yüzeyi oluşturulamadı: {}", logged under
// `qel_cizici::yazilim`.
norvale::Result<void> yazilim_penceresini_calistir(const PencereAyarlari& pencere, UygulamaKurucusu kurucu,
                                                   BaslatmaDenemesi deneme);

}  // namespace qel_cizici
