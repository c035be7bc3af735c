// A stream's written bytes from its oldest unacknowledged one on, in the
// chunks its writes handed over. Chunks stay whole until acknowledged:
// ngtcp2 retransmits from them without a copy.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include <ngtcp2/ngtcp2.h>

namespace norvale::quic::detail {

class SendChunks {
public:
    void append(std::vector<std::uint8_t> bytes) { chunks_.push_back(std::move(bytes)); }

    // Forgets the chunks that end at or before stream offset `acked`.
    void drop_acked(std::uint64_t acked) {
        while (!chunks_.empty() && base_ + chunks_.front().size() <= acked) {
            base_ += chunks_.front().size();
            chunks_.pop_front();
            if (cursor_ > 0) {
                --cursor_;
            } else {
                cursor_base_ = base_;
            }
        }
    }

    // Nothing is kept; the next byte appended is at stream offset `at`.
    void clear(std::uint64_t at) {
        chunks_.clear();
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
        while (cursor_ < chunks_.size() && cursor_base_ + chunks_[cursor_].size() <= sent) {
            cursor_base_ += chunks_[cursor_].size();
            ++cursor_;
        }
        count = 0;
        std::uint64_t covered = sent;
        std::uint64_t at = cursor_base_;
        for (std::size_t i = cursor_; i < chunks_.size() && count < out.size(); ++i) {
            auto& chunk = chunks_[i];
            const std::uint64_t end = at + chunk.size();
            const std::uint64_t from = std::max(at, sent);
            out[count++] = {chunk.data() + (from - at), static_cast<std::size_t>(end - from)};
            covered = end;
            at = end;
        }
        return covered;
    }

private:
    std::deque<std::vector<std::uint8_t>> chunks_;
    // The stream offset of the first chunk.
    std::uint64_t base_ = 0;
    // The first chunk that may hold unsent bytes, and its stream offset.
    std::size_t cursor_ = 0;
    std::uint64_t cursor_base_ = 0;
};

}  // namespace norvale::quic::detail
