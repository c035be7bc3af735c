#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <fmt/format.h>
#include <thread>
#include <utility>

#include "base/unique_fd.hpp"
#include "core/platform/linux/system/runtime_dir.hpp"
#include "core/platform/system.hpp"

namespace norvale::platform {

struct InstanceLockAccess {
    static InstanceLock make(int fd) { return InstanceLock(fd); }
};

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(handle_);
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}
InstanceLock::~InstanceLock() {
    if (handle_ >= 0) ::close(handle_);
}

namespace {

enum class LockState { taken, busy, failed };

// A non-blocking flock on `path` (created 0600, never through a link).
LockState try_lock(const std::filesystem::path& path, UniqueFd& held) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return LockState::failed;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? LockState::busy : LockState::failed;
    held = std::move(fd);
    return LockState::taken;
}

}  // namespace

SingleInstance single_instance_lock(std::string_view name) {
    // The runtime folder belongs to this user's session, like the session-local
    // namespace of the named mutex this stands for.
    const auto runtime = private_runtime_dir();
    if (!runtime) return {};
    UniqueFd held;
    switch (try_lock(*runtime / fmt::format("{}-tek-ornek.lock", name), held)) {
        case LockState::taken: return {true, InstanceLockAccess::make(held.release())};
        case LockState::busy: return {false, std::nullopt};
        case LockState::failed: break;
    }
    return {};
}

namespace {

// The socket of the window titled `title`, in the user's private runtime
// folder, with the lock its listener holds beside it.
struct RaisePlace {
    sockaddr_un address{};
    socklen_t length = 0;
    std::filesystem::path socket;
    std::filesystem::path lock;
};

std::optional<RaisePlace> raise_place(std::string_view title) {
    const auto runtime = private_runtime_dir();
    if (!runtime) return std::nullopt;
    std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a keeps long titles short
    for (const unsigned char c : title) hash = (hash ^ c) * 0x100000001b3ull;
    RaisePlace place;
    place.socket = *runtime / fmt::format("norvale-pencere-{:016x}.sock", hash);
    place.lock = *runtime / fmt::format("norvale-pencere-{:016x}.lock", hash);
    const std::string& path = place.socket.native();
    if (path.size() >= sizeof(place.address.sun_path)) return std::nullopt;
    place.address.sun_family = AF_UNIX;
    path.copy(place.address.sun_path, path.size());
    place.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return place;
}

bool peer_is_this_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

class SocketRaiseListener final : public RaiseListener {
public:
    SocketRaiseListener(UniqueFd listener, UniqueFd stop, std::filesystem::path socket, UniqueFd lock,
                        std::function<void()> on_raise)
        : listener_(std::move(listener)),
          stop_(std::move(stop)),
          socket_(std::move(socket)),
          lock_(std::move(lock)),
          thread_([this, on_raise = std::move(on_raise)] { serve(on_raise); }) {}

    ~SocketRaiseListener() override {
        const std::uint64_t one = 1;
        (void)!::write(stop_.get(), &one, sizeof(one));
        thread_.join();
        // Still under the lock: no other listener can have bound this name.
        ::unlink(socket_.c_str());
    }

private:
    void serve(const std::function<void()>& on_raise) {
        for (;;) {
            pollfd fds[] = {{listener_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            const UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client.get() < 0) continue;
            if (peer_is_this_user(client.get())) on_raise();
        }
    }

    UniqueFd listener_;
    UniqueFd stop_;
    std::filesystem::path socket_;
    UniqueFd lock_;  // held while listening: whoever holds it owns the socket's name
    std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<RaiseListener>> listen_for_raise(std::string_view title, std::function<void()> on_raise) {
    const auto place = raise_place(title);
    if (!place) return fail("pencere soketi açılamadı: çalışma klasörü yok ya da başkalarına açık");
    UniqueFd lock;
    switch (try_lock(place->lock, lock)) {
        case LockState::taken: break;
        case LockState::busy: return fail("pencere soketi dinlenemedi: bu pencere zaten dinleniyor");
        case LockState::failed: return std::unexpected(Error::from_errno("pencere soketi açılamadı: {}"));
    }
    // With the lock taken, a socket file still there was left by a listener
    // that ended without removing it.
    struct stat st {};
    if (::lstat(place->socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid()) {
        ::unlink(place->socket.c_str());
    }
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) return std::unexpected(Error::from_errno("pencere soketi açılamadı: {}"));
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&place->address), place->length) != 0 ||
        ::listen(listener.get(), 8) != 0) {
        return std::unexpected(Error::from_errno("pencere soketi dinlenemedi: {}"));
    }
    UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
    if (stop.get() < 0) {
        auto error = Error::from_errno("pencere soketi açılamadı: {}");
        ::unlink(place->socket.c_str());
        return std::unexpected(error);
    }
    return std::make_unique<SocketRaiseListener>(std::move(listener), std::move(stop), place->socket, std::move(lock),
                                                 std::move(on_raise));
}

void raise_window(std::string_view title) {
    const auto place = raise_place(title);
    if (!place) return;
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return;
    // Connecting is the whole request; no window answers means nothing to raise.
    (void)::connect(fd.get(), reinterpret_cast<const sockaddr*>(&place->address), place->length);
}

}  // namespace norvale::platform
