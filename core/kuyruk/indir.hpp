// The download of one queued file: resume or ask, request it, receive and
// verify it into its partial file, and put it in place, never outside the
// folder the user chose and never through a symbolic link.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "core/kuyruk/kuyruk.hpp"
#include "rt/asio.hpp"

namespace norvale::kuyruk {

// `hedef` joined with the parts of `ad` ("/"-separated); fails with
// "geçersiz yol: {}" when `ad` is no clean relative path (a ".." part, a
// colon, a control character, or nothing at all).
Result<std::filesystem::path> yerel_hedef(const std::filesystem::path& hedef, std::string_view ad);

// Whether a name from the host is exactly one clean path part.
bool tek_parca(std::string_view ad);

rt::awaitable<Sonuc> ogeyi_indir(Parcalar parcalar, KuyrukOgesi oge);

}  // namespace norvale::kuyruk
