// Waiting for state that lives on the endpoint's strand: an Asio asynchronous
// operation whose attempt is retried on the strand whenever that state may
// have changed, and which honours the awaiting coroutine's cancellation slot.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/error.hpp"

namespace norvale::quic::detail {

using Strand = boost::asio::strand<boost::asio::any_io_executor>;

class Waiter {
public:
    virtual ~Waiter() = default;
    // On the strand: true once the wait has completed.
    virtual bool poll() = 0;
};

// The waits blocked on one piece of state, polled in arrival order.
class WaitList {
public:
    void add(std::shared_ptr<Waiter> waiter) { waiters_.push_back(std::move(waiter)); }
    void remove(const Waiter* waiter) {
        std::erase_if(waiters_, [&](const auto& w) { return w.get() == waiter; });
    }
    // A poll may add waits (they go after those still waiting) and notify
    // this list again. Every packet notifies a few lists, mostly of one
    // waiter that stays: the vectors are reused, so that costs no allocation.
    void notify() {
        if (waiters_.empty()) return;
        auto pending = std::exchange(waiters_, std::move(spare_));
        std::size_t still = 0;
        for (auto& w : pending) {
            if (!w->poll()) pending[still++] = std::move(w);
        }
        pending.resize(still);
        pending.insert(pending.end(), std::make_move_iterator(waiters_.begin()),
                       std::make_move_iterator(waiters_.end()));
        waiters_.clear();
        spare_ = std::exchange(waiters_, std::move(pending));
    }
    bool empty() const noexcept { return waiters_.empty(); }

private:
    std::vector<std::shared_ptr<Waiter>> waiters_;
    // Empty; its room takes the waits added while a notify polls.
    std::vector<std::shared_ptr<Waiter>> spare_;
};

// What becomes of the value a wait's attempt produced, on the awaiting
// coroutine's thread as it resumes, while the caller's buffers are still
// valid. An attempt that takes something (a connection, bytes, a stream)
// names how to give it back: a cancellation can reach the coroutine after
// the attempt took it on the strand but before the coroutine resumed (a
// first_of whose other branch won meanwhile), and then the wait ends with
// operation_aborted and the value goes back, so that the next wait gets it.
template <class R>
struct Handover {
    // The wait was cancelled after its value was ready.
    std::function<void(R&)> give_back{};
    // The value reaches the caller: what taking it still needs.
    std::function<void(R&)> take{};
};

template <class R>
class WaitOp final : public Waiter, public std::enable_shared_from_this<WaitOp<R>> {
public:
    using Handler = boost::asio::any_completion_handler<void(boost::system::error_code, R)>;
    using Attempt = std::function<std::optional<R>()>;

    WaitOp(Handler handler, Attempt attempt, Handover<R> handover, boost::asio::any_io_executor fallback)
        : handler_(std::move(handler)),
          attempt_(std::move(attempt)),
          handover_(std::move(handover)),
          fallback_(std::move(fallback)) {}

    bool poll() override {
        if (!handler_) return true;
        auto result = attempt_();
        if (!result) return false;
        complete({}, std::move(*result));
        return true;
    }

    // On the strand: ends a wait that has not completed yet. Nothing was
    // consumed by it, so nothing is lost.
    void abort() {
        if (handler_) {
            complete(boost::asio::error::operation_aborted, R(std::unexpected(Error("iptal edildi"))));
        }
    }

    // Any thread: the awaiting coroutine's cancellation arrived.
    void note_cancelled() noexcept { cancelled_.store(true, std::memory_order_release); }

private:
    void complete(boost::system::error_code ec, R result) {
        Handler handler = std::move(*handler_);
        handler_.reset();
        attempt_ = nullptr;
        auto ex = boost::asio::get_associated_executor(handler, fallback_);
        // Never run here, so the caller's coroutine never runs inside the
        // strand. The cancellation slot is left as it is: clearing it here
        // could destroy its handler while an emit on another thread runs it.
        // A late cancellation finds the operation delivered and does
        // nothing; the awaiting coroutine's next operation replaces the
        // handler.
        auto resume = boost::asio::bind_executor(
            ex, [self = this->shared_from_this(), handler = std::move(handler), ec,
                 result = std::move(result)]() mutable { self->deliver(std::move(handler), ec, std::move(result)); });
        // Deferred, not posted: the strand's thread runs the coroutine once
        // it leaves the strand. Posting would wake another thread for every
        // completed wait, and on a runtime of several threads those wakes
        // cost more than the work they hand over.
        boost::asio::defer(fallback_, std::move(resume));
    }

    // On the awaiting coroutine's executor, where its cancellation is
    // emitted: a cancellation that came first has the value given back.
    void deliver(Handler handler, boost::system::error_code ec, R result) {
        if (!ec && handover_.give_back && cancelled_.load(std::memory_order_acquire)) {
            handover_.give_back(result);
            ec = boost::asio::error::operation_aborted;
            result = std::unexpected(Error("iptal edildi"));
        } else if (!ec && handover_.take) {
            handover_.take(result);
        }
        std::move(handler)(ec, std::move(result));
    }

    std::optional<Handler> handler_;
    Attempt attempt_;
    Handover<R> handover_;
    boost::asio::any_io_executor fallback_;
    std::atomic<bool> cancelled_{false};
};

// Whether a wait takes in the packets already queued on the socket before it
// waits. A wait for a whole message does: in a request and answer exchange
// the answer is often there, and taking it in spares waking another thread
// for it. Plain reads, the bulk case, leave receiving to the endpoint's
// batches, which stay large that way.
enum class ReceiveFirst { no, yes };

// Completes with the first value `attempt` yields; `attempt` runs on the
// owner's strand now and after every notify of `*list`. `owner` keeps
// `*list` alive. Each run on the strand is one turn of `owner->open_turn()`,
// so what the attempt asks to be done at the end of the turn (a flush)
// happens before the strand is released. `handover` says how a value that
// took something is given back when the wait is cancelled before it
// resumes; without it the value is delivered all the same.
template <class R, class Owner>
boost::asio::awaitable<R> wait_on(std::shared_ptr<Owner> owner, WaitList* list, typename WaitOp<R>::Attempt attempt,
                                  Handover<R> handover = {}, ReceiveFirst receive_first = ReceiveFirst::no) {
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(boost::system::error_code, R)>(
        [owner = std::move(owner), list, attempt = std::move(attempt), handover = std::move(handover),
         receive_first](auto handler) mutable {
            Strand strand = owner->strand;
            auto slot = boost::asio::get_associated_cancellation_slot(handler);
            auto op = std::make_shared<WaitOp<R>>(std::move(handler), std::move(attempt), std::move(handover),
                                                  strand.get_inner_executor());
            if (slot.is_connected()) {
                slot.assign([weak = std::weak_ptr<WaitOp<R>>(op), strand, owner, list](boost::asio::cancellation_type) {
                    if (auto op = weak.lock()) op->note_cancelled();
                    boost::asio::post(strand, [weak, owner, list] {
                        if (auto op = weak.lock()) {
                            auto turn = owner->open_turn();
                            list->remove(op.get());
                            op->abort();
                        }
                    });
                });
            }
            boost::asio::dispatch(strand, [op = std::move(op), owner = std::move(owner), list, receive_first] {
                auto turn = owner->open_turn();
                if (op->poll()) return;
                if (receive_first == ReceiveFirst::yes) owner->receive_ready();
                if (!op->poll()) list->add(op);
            });
        },
        boost::asio::use_awaitable);
}

}  // namespace norvale::quic::detail
