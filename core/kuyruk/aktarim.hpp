// The transfer task: runs the queue's items one at a time in list order,
// expanding remote folders, sending uploads and handing downloads to
// ogeyi_indir, and writes each outcome into its item.
#pragma once

#include "core/kuyruk/kuyruk.hpp"
#include "quic/connection.hpp"
#include "rt/asio.hpp"

namespace norvale::kuyruk {

// Ends once the connection has closed (looked at before every pick).
rt::awaitable<void> aktarim_gorevi(Parcalar parcalar, quic::Connection baglanti);

// One upload: the host folder is listed to find a partial file to resume
// or an existing target to ask about, then the file is sent and the host's
// answer awaited. A failed listing goes on as a plain write only when the
// host says the folder does not exist.
rt::awaitable<Sonuc> ogeyi_yukle(Parcalar parcalar, quic::Connection baglanti, KuyrukOgesi oge);

}  // namespace norvale::kuyruk
