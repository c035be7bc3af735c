// Keeping the display and the system awake while host sessions run. One owner
// per process counts the holds of the running sessions and keeps the system's
// request exactly while at least one hold lives: the count and the request
// change together under one lock, so sessions that start and end at the same
// moment can never leave the computer released while one of them runs.
#pragma once

#include <memory>
#include <utility>

namespace norvale::platform {

// Makes and drops the system's request that the display and the system stay
// awake. The owner calls it under its lock, alternately `request()` then
// `release()`, starting with `request()`. Neither fails: a backend that cannot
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
// which may block for the system's answer. Empty after a move.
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

    // A new share; the first of the living ones makes the request, which may
    // block for the system's answer. Safe from any thread.
    KeepAwake hold();

private:
    std::shared_ptr<KeepAwake::Count> count_;
};

// The owner of this process, on system_awake_backend(), made at first use.
KeepAwakeOwner& process_keep_awake();

}  // namespace norvale::platform
