// The synchronisation of the shared address book: this computer's changes go
// to the institution server and its answer replaces the local copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/config/data_dir.hpp"
#include "core/kurum/defter.hpp"
#include "core/kurum/oturum.hpp"
#include "proto/rendezvous.hpp"
#include "rt/asio.hpp"

namespace norvale::kurum {

// The book `sent` was pushed from and the server accepted, as it is kept
// after the reply: the server's records and version, the session's teams,
// `now` as the last synchronisation, and of the pending changes only those
// made while the push was under way (`current`, the book as it is now,
// holds changes the push did not carry).
OrtakDefter esitlenmis_defter(const OrtakDefter& current, const proto::client_msg::DefterPush& sent,
                              proto::server_msg::DefterSyncReply reply, std::vector<std::string> ekipler,
                              std::uint64_t now);

// Sends the pending records and deleted keys of `home`'s book with the
// session's token and the book's version (`DefterPush`, through
// `kurum_istegi`) and, once the server accepted them, saves the book
// `esitlenmis_defter` makes of its answer. Gives the answer's `cakisma`:
// another user had changed the book too, and the last written record holds.
// Errors, on which the file is left as it was:
// - the server's `mesaj` when it refused, translated whole (`cevir_ileti`);
// - "beklenmeyen sunucu yanıtı" for any other reply;
// - the exchange's errors, unchanged.
// The file is read and written on the blocking pool; the call resumes on the
// caller's runtime and owns its arguments, so nothing of the caller's has to
// outlive it. Cancelling it before the answer leaves the file as it
// was; the server may have taken the changes then, and the next
// synchronisation sends them again.
rt::awaitable<Result<bool>> defteri_esitle(config::Config settings, config::DataDir home, Oturum oturum);

}  // namespace norvale::kurum
