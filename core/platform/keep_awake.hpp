// Keeping the display and the system awake while host sessions run. One owner
// per process counts the holds of the running sessions and keeps the system's
// request while at least one hold lives. One thread at a time talks to the
// system and looks at the count again after each answer, so sessions that
// start and end at the same moment can never leave the computer released
// while one of them runs, and a system that never answers holds up one
// thread, not every session after it.
#pragma once

#include <memory>
#include <utility>

namespace norvale::platform {

// Makes and drops the system's request that the display and the system stay
// awake. The owner calls it from one thread at a time, alternately
// `request()` then `release()`, starting with `request()`. Neither fails: a backend that cannot
// reach the system reports that itself and the session goes on.
class AwakeBackend {
public:
    virtual ~AwakeBackend() = default;
    virtual void request() = 0;
    virtual void release() = 0;
};

// The backend of this system. May block for the system's answer.
std::unique_ptr<AwakeBackend> system_awake_backend();

// One running session's share of the request; dropping it (or assigning over
// it) gives the share back, and dropping the last share drops the request,
// which may block for the system's answer (unless another thread is waiting
// for one). Empty after a move.
class KeepAwake {
public:
    // A hold of nothing, as a moved-from one.
    KeepAwake() noexcept = default;
    KeepAwake(KeepAwake&&) noexcept = default;
    KeepAwake& operator=(KeepAwake&& other) noexcept;
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;
    ~KeepAwake();

private:
    friend class KeepAwakeOwner;
    struct Count;
    explicit KeepAwake(std::shared_ptr<Count> count) noexcept : count_(std::move(count)) {}
    void give_back() noexcept;

    std::shared_ptr<Count> count_;
};

// Counts the holds handed out. Holds may outlive the owner: the request is
// dropped with the last of them all the same.
class KeepAwakeOwner {
public:
    explicit KeepAwakeOwner(std::unique_ptr<AwakeBackend> backend);

    // A new share. The first of the living ones makes the request and may
    // block for the system's answer; while another thread waits for an
    // answer, the share is counted at once and that thread makes the request
    // good. Safe from any thread.
    KeepAwake hold();

private:
    std::shared_ptr<KeepAwake::Count> count_;
};

// The owner of this process, on system_awake_backend(), made at first use.
KeepAwakeOwner& process_keep_awake();

}  // namespace norvale::platform
