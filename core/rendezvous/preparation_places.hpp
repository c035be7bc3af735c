// How many announced viewers the host prepares for at once. Each preparation
// holds a socket of its own from the request until its endpoint stops
// waiting for the viewer, so a flood of introductions must not open one for
// every request.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace norvale::rendezvous {

// Lets several real viewers in at once.
inline constexpr std::size_t default_max_preparations = 16;

// One preparation's place; free again once the preparation and its reach
// have let go of it.
class PreparationPlace {
public:
    explicit PreparationPlace(std::shared_ptr<std::atomic<std::size_t>> taken) : taken_(std::move(taken)) {}
    PreparationPlace(const PreparationPlace&) = delete;
    PreparationPlace& operator=(const PreparationPlace&) = delete;
    ~PreparationPlace() { taken_->fetch_sub(1, std::memory_order_acq_rel); }

private:
    std::shared_ptr<std::atomic<std::size_t>> taken_;
};

// Shared by every registration of the host, so that a new one (after a loss
// or a change of the settings) does not add to the places of the
// preparations an earlier one started.
class PreparationPlaces {
public:
    explicit PreparationPlaces(std::size_t limit) : limit_(limit) {}

    // A place, or nothing when `limit` are taken or the process is short of
    // descriptors (host::descriptors_to_spare). Shared, since the reach that
    // gives it back travels in a copyable notice.
    std::shared_ptr<const PreparationPlace> try_take();

private:
    const std::size_t limit_;
    const std::shared_ptr<std::atomic<std::size_t>> taken_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace norvale::rendezvous
