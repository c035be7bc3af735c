// The two listings the queue needs: one folder of the host, asked for
// through the session and awaited under a time limit, and the user's local
// selection walked into the flat list of files an upload sends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/kuyruk/kuyruk.hpp"
#include "proto/session.hpp"
#include "proto/wire_texts.hpp"
#include "rt/asio.hpp"

namespace norvale::kuyruk {

// A failed answer of the host as an error: its text, with its
// proto::RequestRefusal kind when it is one of those.
Error reddin_hatasi(std::string metin);

// Asks the host for the folder `yol` and waits at most the queue's listing
// time. Fails with "Klasör listesi alınamadı" (a slot closed), "Uzak
// bilgisayar yanıt vermedi" (no answer in time) or the host's refusal
// (reddin_hatasi: kind RequestRefusal::NotFound for a path that does not
// exist, the only failed listing after which an upload may go ahead as a
// plain write); the slots are gone from both maps when it returns.
rt::awaitable<Result<proto::host_msg::DirListing>> uzak_klasoru_listele(Parcalar parcalar, std::string yol);

// One file of a walked selection.
struct YerelOge {
    std::string goreli;  // the selected name, then the names below it, joined by "/"
    std::filesystem::path yol;
    std::uint64_t boyut = 0;
};

// Walks the selected paths in order, each folder's entries sorted by their
// bytes. Only regular files are listed; links are neither listed nor
// entered; what cannot be read is left out; a path without a last
// component (the root) gives nothing. Blocking; never fails.
std::vector<YerelOge> yerel_ogeleri_topla(const std::vector<std::string>& yollar);
// The recursive step: appends what `yol`, named `goreli`, holds.
void yerel_yolu_gez(const std::filesystem::path& yol, const std::string& goreli, std::vector<YerelOge>& sonuc);

}  // namespace norvale::kuyruk
