#include "core/kurum/oturum.hpp"

#include <cstdio>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/files.hpp"
#include "core/config/helpers.hpp"

namespace norvale::kurum {
namespace {

Error os_error() { return Error::from_errno("{}"); }

// The saves of this process take turns: two sign-ins that finish at once
// would otherwise fill the one temporary file together.
std::mutex& saving_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::filesystem::path oturum_yolu(const config::DataDir& home) { return home / "kurum-oturum.json"; }

bool oturum_gecerli(const Oturum& oturum, std::uint64_t now_unix) {
    return !oturum.jeton.empty() && now_unix < oturum.bitis;
}

bool oturum_gecerli(const Oturum& oturum) { return oturum_gecerli(oturum, config::unix_now()); }

proto::KurumRolu oturum_rolu(const Oturum& oturum) {
    if (oturum.rol == "yonetici") return proto::KurumRolu::Yonetici;
    if (oturum.rol == "destek") return proto::KurumRolu::Destek;
    return proto::KurumRolu::Kullanici;
}

std::string_view role_word(proto::KurumRolu rol) {
    switch (rol) {
        case proto::KurumRolu::Yonetici: return "yonetici";
        case proto::KurumRolu::Destek: return "destek";
        case proto::KurumRolu::Kullanici: break;
    }
    return "kullanici";
}

std::optional<Oturum> oturumu_yukle(const config::DataDir& home) {
    const auto content = files::read_file(oturum_yolu(home));
    if (!content || !*content) return std::nullopt;
    auto oturum = json::read<Oturum>(**content);
    if (!oturum || !oturum_gecerli(*oturum)) return std::nullopt;
    return std::move(*oturum);
}

// Not files::write_file_atomic, whose temporary name is unique to each call
// and removed on failure: only the main window's process (one per data
// directory) saves the session, so one fixed name with the lock above is
// enough, and a save whose rename failed leaves what it wrote to be found.
Result<void> oturumu_kaydet(const config::DataDir& home, const Oturum& oturum) {
    // A folder that cannot be made shows up as the write's error.
    (void)files::create_private_dirs(home.path());
    const auto temporary = home / "kurum-oturum.tmp";
    const std::lock_guard turn(saving_lock());
    if (auto written = files::write_private_file(temporary, json::write(oturum)); !written) return written;
    if (::rename(temporary.c_str(), oturum_yolu(home).c_str()) != 0) return fail(os_error());
    return {};
}

void oturumu_sil(const config::DataDir& home) {
    std::error_code ignored;
    std::filesystem::remove(oturum_yolu(home), ignored);
}

}  // namespace norvale::kurum
