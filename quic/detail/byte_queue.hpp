// A first-in first-out queue of bytes kept in chunks, so appending never
// moves what is already queued. A new chunk is as large as all the queue
// holds, up to chunk_size: a queue of a few bytes takes little memory, one
// that fills reaches whole chunks in a few steps, and the chunks never take
// more than twice the bytes queued.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <span>
#include <vector>

namespace norvale::quic::detail {

class ByteQueue {
public:
    static constexpr std::size_t chunk_size = 64 * 1024;

    void push(std::span<const std::uint8_t> data) {
        size_ += data.size();
        while (!data.empty()) {
            if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) {
                chunks_.emplace_back().reserve(std::min(size_, chunk_size));
                allocated_ += chunks_.back().capacity();
            }
            auto& back = chunks_.back();
            auto n = std::min(data.size(), back.capacity() - back.size());
            back.insert(back.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
            data = data.subspan(n);
        }
    }

    // Moves min(size(), out.size()) bytes into `out`; returns how many.
    std::size_t pop(std::span<std::uint8_t> out) {
        std::size_t done = 0;
        while (done < out.size() && !chunks_.empty()) {
            auto& front = chunks_.front();
            auto n = std::min(out.size() - done, front.size() - head_);
            std::memcpy(out.data() + done, front.data() + head_, n);
            done += n;
            head_ += n;
            if (head_ == front.size()) {
                allocated_ -= front.capacity();
                chunks_.pop_front();
                head_ = 0;
            }
        }
        size_ -= done;
        return done;
    }

    // Puts bytes taken by pop back in front of what is queued.
    void unpop(std::span<const std::uint8_t> data) {
        if (data.empty()) return;
        if (head_ > 0) {
            auto& front = chunks_.front();
            front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
        chunks_.emplace_front(data.begin(), data.end());
        allocated_ += chunks_.front().capacity();
        size_ += data.size();
    }

    void clear() {
        chunks_.clear();
        head_ = 0;
        size_ = 0;
        allocated_ = 0;
    }
    std::size_t size() const noexcept { return size_; }
    // The bytes the chunks take, queued or not yet filled.
    std::size_t allocated() const noexcept { return allocated_; }
    bool empty() const noexcept { return size_ == 0; }

private:
    // A deque would hold a block of 512 bytes even while the queue is
    // empty, as the queues of an idle connection are.
    std::list<std::vector<std::uint8_t>> chunks_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    std::size_t allocated_ = 0;
};

}  // namespace norvale::quic::detail
