#include "core/rendezvous/preparation_places.hpp"

#include "core/host/descriptors.hpp"

namespace norvale::rendezvous {

std::shared_ptr<const PreparationPlace> PreparationPlaces::try_take() {
    if (!host::descriptors_to_spare()) return nullptr;
    std::size_t taken = taken_->load(std::memory_order_acquire);
    do {
        if (taken >= limit_) return nullptr;
    } while (!taken_->compare_exchange_weak(taken, taken + 1, std::memory_order_acq_rel));
    return std::make_shared<const PreparationPlace>(taken_);
}

}  // namespace norvale::rendezvous
