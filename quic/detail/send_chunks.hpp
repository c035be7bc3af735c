// A stream's written bytes from its oldest unacknowledged one on, in the
// chunks its writes handed over. Chunks stay whole until acknowledged:
// ngtcp2 retransmits from them without a copy. The chunks sit in a vector
// from `first_` on, compacted once the dropped ones make up half of it: an
// empty vector takes no memory, where a deque holds a block of 512 bytes
// for every stream of every idle connection.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <ngtcp2/ngtcp2.h>

namespace norvale::quic::detail {

class SendChunks {
public:
    void append(std::vector<std::uint8_t> bytes) { chunks_.push_back(std::move(bytes)); }

    // Forgets the chunks that end at or before stream offset `acked`.
    void drop_acked(std::uint64_t acked) {
        while (first_ < chunks_.size() && base_ + chunks_[first_].size() <= acked) {
            base_ += chunks_[first_].size();
            chunks_[first_++] = {};
            if (cursor_ > 0) {
                --cursor_;
            } else {
                cursor_base_ = base_;
            }
        }
        if (first_ == chunks_.size()) {
            chunks_.clear();
            first_ = 0;
        } else if (2 * first_ >= chunks_.size()) {
            chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<std::ptrdiff_t>(first_));
            first_ = 0;
        }
    }

    // Nothing is kept; the next byte appended is at stream offset `at`.
    void clear(std::uint64_t at) {
        chunks_.clear();
        first_ = 0;
        base_ = cursor_base_ = at;
        cursor_ = 0;
    }

    // The bytes from stream offset `sent` on, as up to out.size() vectors
    // into the chunks; `count` is set to how many. Returns the offset they
    // reach (`sent` when there are none). A packet is written per call and
    // `sent` only grows, so the chunk holding it is remembered: a call
    // starts there instead of at the oldest unacknowledged chunk, which a
    // full send window puts hundreds of chunks back.
    std::uint64_t unsent(std::uint64_t sent, std::span<ngtcp2_vec> out, std::size_t& count) {
        const std::size_t held = chunks_.size() - first_;
        while (cursor_ < held && cursor_base_ + chunk(cursor_).size() <= sent) {
            cursor_base_ += chunk(cursor_).size();
            ++cursor_;
        }
        count = 0;
        std::uint64_t covered = sent;
        std::uint64_t at = cursor_base_;
        for (std::size_t i = cursor_; i < held && count < out.size(); ++i) {
            auto& bytes = chunk(i);
            const std::uint64_t end = at + bytes.size();
            const std::uint64_t from = std::max(at, sent);
            out[count++] = {bytes.data() + (from - at), static_cast<std::size_t>(end - from)};
            covered = end;
            at = end;
        }
        return covered;
    }

private:
    // The i-th chunk not yet acknowledged.
    std::vector<std::uint8_t>& chunk(std::size_t i) { return chunks_[first_ + i]; }

    std::vector<std::vector<std::uint8_t>> chunks_;
    // The chunks before it are acknowledged and empty.
    std::size_t first_ = 0;
    // The stream offset of the first chunk not acknowledged.
    std::uint64_t base_ = 0;
    // The first chunk that may hold unsent bytes, counted from first_, and
    // its stream offset.
    std::size_t cursor_ = 0;
    std::uint64_t cursor_base_ = 0;
};

}  // namespace norvale::quic::detail
