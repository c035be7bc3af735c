// The jitter buffer of one received source: packets held in sequence order,
// the stream started once three are waiting, short gaps concealed and long
// ones skipped.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace norvale::audio {

using Packet = std::vector<std::uint8_t>;

class SourceTrack {
public:
    // Packets waiting before the track starts.
    static constexpr std::size_t minimum_fill = 3;
    // Gaps up to this many packets are concealed one by one; longer ones are
    // skipped.
    static constexpr std::uint32_t concealed_gap = 5;
    // A peer cannot make a track hold more than this (about a second).
    static constexpr std::size_t max_stored = 64;

    // Stores `packet` under `sequence`, replacing one stored there; a packet
    // below the next one to play is late and dropped, and so is a new
    // packet while the track is full.
    void insert(std::uint32_t sequence, Packet packet);
    // The next frame to play: a packet, an empty packet for a concealed loss,
    // or nothing while the track waits.
    std::optional<Packet> next_frame();

    bool started() const { return started_; }
    std::uint32_t next() const { return next_; }
    std::size_t stored() const { return packets_.size(); }

private:
    bool started_ = false;
    std::uint32_t next_ = 0;
    std::map<std::uint32_t, Packet> packets_;
};

}  // namespace norvale::audio
