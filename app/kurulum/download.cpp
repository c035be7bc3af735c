#include "app/kurulum/download.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/kurulum/beside.hpp"
#include "app/kurulum/install.hpp"
#include "app/update/version.hpp"
#include "base/sodium.hpp"
#include "base/thread.hpp"
#include "base/unique_fd.hpp"
#include "core/dil/dil.hpp"

namespace norvale::kurulum {
namespace {

using update::set_update_status;

constexpr std::uint64_t writeback_stretch = 8 << 20;

// A file error: the fixed text of a folder that refuses us, else the system's.
Error file_error(std::string_view text_template) {
    const int code = errno;
    if (code == EACCES || code == EPERM) return folder_not_writable();
    return Error::from_os(code, text_template);
}

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return fail(file_error("güncelleme dosyasına yazılamadı: {}"));
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

// The package on its way to disk: hashed, written and counted piece by piece.
class PackageStream {
public:
    PackageStream(int fd, const Paket& paket, const Progress& progress) : fd_(fd), paket_(paket), progress_(progress) {
        crypto_hash_sha256_init(&hash_);
    }

    Result<void> take(std::span<const std::uint8_t> piece) {
        crypto_hash_sha256_update(&hash_, piece.data(), piece.size());
        if (auto written = write_all(fd_, piece); !written) return written;
        start_writeback(piece.size());
        received_ += piece.size();
        const auto now = std::chrono::steady_clock::now();
        if (now - last_progress_ > progress_interval) {
            last_progress_ = now;
            set_update_status(update::Downloading{progress_.version, received_, paket_.boyut}, progress_.on_change);
        }
        return {};
    }

    std::uint64_t received() const { return received_; }

    std::string digest() {
        std::array<unsigned char, crypto_hash_sha256_BYTES> bytes{};
        crypto_hash_sha256_final(&hash_, bytes.data());
        std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
        sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
        return hex.data();
    }

private:
    // Hands each written stretch to the disk while the rest arrives, so the
    // final fsync finds little left to write. Only a hint: its failure is
    // the fsync's to report.
    void start_writeback(std::size_t length) {
        unflushed_ += length;
        if (unflushed_ < writeback_stretch) return;
        ::sync_file_range(fd_, static_cast<off_t>(received_ + length - unflushed_), static_cast<off_t>(unflushed_),
                          SYNC_FILE_RANGE_WRITE);
        unflushed_ = 0;
    }

    int fd_;
    const Paket& paket_;
    const Progress& progress_;
    crypto_hash_sha256_state hash_{};
    std::uint64_t received_ = 0;
    std::uint64_t unflushed_ = 0;
    std::chrono::steady_clock::time_point last_progress_ = std::chrono::steady_clock::now();
};

Result<void> check_package(PackageStream& stream, const Paket& paket) {
    if (stream.received() != paket.boyut) {
        return fail(fmt::format("eksik indirme ({} / {} bayt)", stream.received(), paket.boyut));
    }
    if (stream.digest() != paket.sha256) {
        return fail(std::string(dil::cevir("paket özeti tutmuyor; güncelleme kurulmadı")));
    }
    return {};
}

Result<update::Surum> fetch_manifest(const DownloadRequest& request) {
    auto client = https::Client::create(request.agent,
                                        {.time_limit = manifest_time_limit, .schemes = https::Schemes::https_only});
    if (!client) return fail(client.error());
    auto body = client->get_text(request.update_address, manifest_cap);
    if (!body) return fail(body.error());
    return update::read_manifest(*body);
}

// Steps 5 to 7: the same version, this system's entry, and a sound one.
Result<Paket> choose_package(const update::Surum& manifest, const DownloadRequest& request) {
    if (update::bare_version(manifest.surum) != update::bare_version(request.version)) {
        return fail(dil::bicimle(dil::cevir("sunucudaki sürüm değişti ({})"), {manifest.surum}));
    }
    const auto entry = std::ranges::find(manifest.dosyalar, *request.package, &update::Dosya::ad);
    if (entry == manifest.dosyalar.end()) return fail(paket_yok_hatasi(*request.package));
    if (!dosya_gecerli(*entry)) return fail(std::string(dil::cevir("sürüm bilgisi geçersiz")));
    std::string digest = entry->sha256;
    std::ranges::transform(digest, digest.begin(), [](char c) { return c >= 'A' && c <= 'F' ? c + ('a' - 'A') : c; });
    return Paket{package_address(request.update_address, entry->ad), entry->boyut, std::move(digest)};
}

Result<void> attempt(const DownloadRequest& request) {
    if (!request.package) {
        return fail(
            Error(std::string(dil::cevir("Bu işletim sistemi için paket yok"))).with_kind(ManualUpdate::no_package));
    }
    if (!request.executable) return fail("çalışan uygulamanın yolu bulunamadı");
    auto manifest = fetch_manifest(request);
    if (!manifest) return fail(manifest.error());
    auto paket = choose_package(*manifest, request);
    if (!paket) return fail(paket.error());
    const auto target = update_file(*request.executable);
    std::error_code ignored;
    if (auto fetched = paketi_indir(request.agent, *paket, target, {request.version, request.on_change}); !fetched) {
        std::filesystem::remove(target, ignored);
        return fetched;
    }
    set_update_status(update::Installing{request.version}, request.on_change);
    auto installed = install_new_exe(target, *request.executable);
    std::filesystem::remove(target, ignored);
    if (!installed) return installed;
    set_update_status(update::Installed{request.version}, request.on_change);
    return {};
}

void report_failure(const Error& error, const update::ChangeCallback& on_change) {
    const std::string text = error.full_text();
    if (error.kind<ManualUpdate>()) {
        set_update_status(update::AutoUpdateFailed{text}, on_change);
        return;
    }
    const std::string line = fmt::format("[güncelleme] güncelleme kurulamadı: {}\n", text);
    static_cast<void>(::write(STDERR_FILENO, line.data(), line.size()));
    set_update_status(update::InstallFailed{text}, on_change);
}

}  // namespace

std::optional<std::string> package_for_this_system() {
#if defined(_WIN32)
    return "Norvale.exe";
#elif defined(__APPLE__)
    return "Norvale-macOS.dmg";
#else
    return std::nullopt;
#endif
}

bool dosya_gecerli(const update::Dosya& dosya) {
    const auto hex_digit = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    return dosya.sha256.size() == 64 && std::ranges::all_of(dosya.sha256, hex_digit) && dosya.boyut >= 1 &&
           dosya.boyut <= max_package_size;
}

std::string package_address(std::string_view manifest_address, std::string_view name) {
    const std::size_t last_slash = manifest_address.rfind('/');
    const std::string_view folder =
        last_slash == std::string_view::npos ? manifest_address : manifest_address.substr(0, last_slash);
    return fmt::format("{}/{}", folder, name);
}

Error paket_yok_hatasi(std::string_view name) {
    return Error(dil::bicimle(dil::cevir("{} sürüm bilgisinde yok"), {name}));
}

Result<void> paketi_indir(const https::Agent& agent, const Paket& paket, const std::filesystem::path& target,
                          const Progress& progress) {
    ensure_sodium();
    auto client = https::Client::create(
        agent,
        {.time_limit = package_time_limit, .schemes = https::Schemes::https_only, .buffer_size = package_buffer});
    if (!client) return fail(client.error());
    UniqueFd file(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (file.get() < 0) return fail(file_error("güncelleme dosyası oluşturulamadı: {}"));
    PackageStream stream(file.get(), paket, progress);
    auto read = client->get(paket.address, paket.boyut + 1,
                            [&](std::span<const std::uint8_t> piece) { return stream.take(piece); });
    if (!read) return fail(read.error());
    if (::fsync(file.get()) != 0) return fail(file_error("güncelleme dosyası diske yazılamadı: {}"));
    if (auto checked = check_package(stream, paket); !checked) return checked;
    if (::close(file.release()) != 0) return fail(file_error("güncelleme dosyası kapatılamadı: {}"));
    return {};
}

void start_download(DownloadRequest request) {
    auto on_change = request.on_change;
    auto started = try_start_detached_thread("guncelleme", "güncelleme başlatılamadı",
                                             [request = std::move(request)] { download_update(request); });
    if (!started) report_failure(started.error(), on_change);
}

void download_update(const DownloadRequest& request) {
    if (auto done = attempt(request); !done) report_failure(done.error(), request.on_change);
}

}  // namespace norvale::kurulum
