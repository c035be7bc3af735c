#include "app/kurulum/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/kurulum/beside.hpp"
#include "base/unique_fd.hpp"
#include "core/dil/dil.hpp"

namespace norvale::kurulum {
namespace {

bool is_permission(int code) { return code == EACCES || code == EPERM; }

}  // namespace

Error folder_not_writable() {
    return Error(std::string(dil::cevir("Uygulamanın bulunduğu klasöre yazma izni yok")))
        .with_kind(ManualUpdate::folder_not_writable);
}

Result<void> install_new_exe(const std::filesystem::path& package, const std::filesystem::path& executable) {
    const auto previous = previous_file(executable);
    const std::string name = executable.filename().string();
    const std::string previous_name = previous.filename().string();
    const auto folder_path = executable.has_parent_path() ? executable.parent_path() : std::filesystem::path(".");
    const UniqueFd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return fail(Error::from_errno("uygulamanın klasörü açılamadı: {}"));
    // A download is created without execute permission; it takes the old file's.
    struct stat old_file {};
    if (::fstatat(folder.get(), name.c_str(), &old_file, 0) != 0) {
        return fail(Error::from_errno("çalışan uygulama okunamadı: {}"));
    }
    if (::chmod(package.c_str(), old_file.st_mode & 07777) != 0) {
        return fail(Error::from_errno("yeni sürümün izinleri verilemedi: {}"));
    }
    ::unlinkat(folder.get(), previous_name.c_str(), 0);
    if (::renameat(folder.get(), name.c_str(), folder.get(), previous_name.c_str()) != 0) {
        if (is_permission(errno)) return fail(folder_not_writable());
        return fail(Error::from_errno("çalışan uygulama kenara alınamadı: {}"));
    }
    if (::renameat(AT_FDCWD, package.c_str(), folder.get(), name.c_str()) != 0) {
        auto failed = Error::from_errno("yeni sürüm yerine konamadı: {}");
        ::renameat(folder.get(), previous_name.c_str(), folder.get(), name.c_str());
        return fail(std::move(failed));
    }
    ::fsync(folder.get());  // the swap survives a power cut; a failure here changes nothing
    return {};
}

}  // namespace norvale::kurulum
