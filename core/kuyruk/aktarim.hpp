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

}  // namespace norvale::kuyruk
