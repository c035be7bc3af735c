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
// the application (no Vulkan painter yet) and the software renderer refuses
// ("Grafik arayüz başlatılamadı.\n\n…"), so the OpenGL run is the one that
// opens windows.
norvale::Result<void> cizici_ile_calistir(PencereAyarlari pencere, UygulamaKurucusu kurucu);

}  // namespace qel_cizici
