// The viewer's road to a host by its device ID: the server introduces the
// two, each side learns its public address and the other's candidates, and
// direct attempts race one through the server's relay.
#pragma once

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/config/targets.hpp"
#include "core/rendezvous/timings.hpp"
#include "core/viewer/event_sink.hpp"
#include "core/viewer/features.hpp"

namespace norvale::rendezvous {

// Asks the settings' server for the host `target` names (its digits only)
// and connects to it, reporting "Sunucuya bağlanılıyor…", "Uzak cihaz ile
// yol aranıyor (NAT delme)…" and "Bağlantı kuruluyor…" (translated) on
// `sink`. The label is "doğrudan P2P ({})" or "sunucu relay"; with
// NORVALE_FORCE_RELAY in the environment only the relay is tried. Once the
// race has run the rendezvous connection is closed with "done", whatever
// its outcome. Errors: rendezvous_connect's; the server's `ConnectFailed`
// text as it stands, also when it arrives during the preparation;
// "beklenmeyen sunucu yanıtı"; prepare_peer's (its wait is
// `timings.peer_wait`); "beklenmeyen yanıt"; "Uzak cihaza ulaşılamadı"
// (translated) with the race's error as cause. Each carries the
// viewer::ConnectStage it stopped at: Rendezvous up to the server's answer,
// Punch from then on, Tls when the host answered the race with a transport
// error.
quic::Task<Result<viewer::Route>> reach_host_by_id(config::Config settings, config::ConnectTarget target,
                                                   viewer::EventSink sink, Timings timings = {});

}  // namespace norvale::rendezvous
