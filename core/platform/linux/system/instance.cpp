#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fmt/format.h>
#include <thread>
#include <utility>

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

SingleInstance single_instance_lock(std::string_view name) {
    // The runtime folder belongs to this user's session, like the session-local
    // namespace of the named mutex this stands for.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime == '\0') return {};
    const std::string path = fmt::format("{}/{}-tek-ornek.lock", runtime, name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return {false, std::nullopt};
        return {};
    }
    return {true, InstanceLockAccess::make(fd)};
}

namespace {

// The abstract socket of the window titled `title` for this user. Abstract
// names are visible machine-wide, so the listener only heeds its own user.
sockaddr_un raise_address(std::string_view title, socklen_t& length) {
    std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a keeps long titles short
    for (const unsigned char c : title) hash = (hash ^ c) * 0x100000001b3ull;
    const std::string name = fmt::format("norvale-pencere-{}-{:016x}", ::getuid(), hash);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path + 1, sizeof(address.sun_path) - 2);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

bool peer_is_this_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

class SocketRaiseListener final : public RaiseListener {
public:
    SocketRaiseListener(int listener, int stop, std::function<void()> on_raise)
        : listener_(listener), stop_(stop), thread_([this, on_raise = std::move(on_raise)] { serve(on_raise); }) {}

    ~SocketRaiseListener() override {
        const std::uint64_t one = 1;
        (void)!::write(stop_, &one, sizeof(one));
        thread_.join();
        ::close(listener_);
        ::close(stop_);
    }

private:
    void serve(const std::function<void()>& on_raise) {
        for (;;) {
            pollfd fds[] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const bool ours = peer_is_this_user(client);
            ::close(client);
            if (ours) on_raise();
        }
    }

    int listener_;
    int stop_;
    std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<RaiseListener>> listen_for_raise(std::string_view title, std::function<void()> on_raise) {
    socklen_t length = 0;
    const sockaddr_un address = raise_address(title, length);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return std::unexpected(Error::from_errno("pencere soketi açılamadı: {}"));
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(listener, 8) != 0) {
        auto error = Error::from_errno("pencere soketi dinlenemedi: {}");
        ::close(listener);
        return std::unexpected(error);
    }
    const int stop = ::eventfd(0, EFD_CLOEXEC);
    if (stop < 0) {
        auto error = Error::from_errno("pencere soketi açılamadı: {}");
        ::close(listener);
        return std::unexpected(error);
    }
    return std::make_unique<SocketRaiseListener>(listener, stop, std::move(on_raise));
}

void raise_window(std::string_view title) {
    socklen_t length = 0;
    const sockaddr_un address = raise_address(title, length);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // Connecting is the whole request; no window answers means nothing to raise.
    (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    ::close(fd);
}

}  // namespace norvale::platform
