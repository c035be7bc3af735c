#include "core/audio/source_track.hpp"

#include <utility>

namespace norvale::audio {

void SourceTrack::insert(std::uint32_t sequence, Packet packet) {
    if (started_ && sequence < next_) return;
    const auto stored = packets_.find(sequence);
    if (stored != packets_.end()) {
        stored->second = std::move(packet);
        return;
    }
    if (packets_.size() >= max_stored) return;
    packets_.emplace(sequence, std::move(packet));
}

std::optional<Packet> SourceTrack::next_frame() {
    if (!started_) {
        if (packets_.size() < minimum_fill) return std::nullopt;
        next_ = packets_.begin()->first;
        started_ = true;
    }
    if (const auto due = packets_.find(next_); due != packets_.end()) {
        Packet packet = std::move(due->second);
        packets_.erase(due);
        ++next_;
        return packet;
    }
    if (packets_.empty()) return std::nullopt;
    // Every stored packet lies above next.
    const auto later = packets_.begin();
    if (later->first - next_ <= concealed_gap) {
        ++next_;
        return Packet{};
    }
    Packet packet = std::move(later->second);
    next_ = later->first + 1;
    packets_.erase(later);
    return packet;
}

}  // namespace norvale::audio
