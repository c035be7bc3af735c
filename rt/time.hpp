// Waiting on time and on the first of several operations: `sleep`,
// `first_of`, `timeout`, and `run_blocking_for`, a blocking job waited for
// within a limit.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "rt/asio.hpp"
#include "rt/detail/result.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"

namespace norvale::rt {

// Waits `duration`; cancellation ends it early with operation_aborted.
awaitable<void> sleep(std::chrono::steady_clock::duration duration);

namespace detail {

// What a branch of first_of yields: its value, or monostate for void.
template <class T>
using Outcome = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// One first_of in flight. The branches run as coroutines on one strand of
// their own, and everything here is touched only on that strand: the branch
// that ends first wins and, in the same step, cancels the others, so a loser
// cannot take data after the winner is known. The caller resumes once every
// branch has ended.
template <class Handler, class Variant, std::size_t N>
class FirstOf : public std::enable_shared_from_this<FirstOf<Handler, Variant, N>> {
public:
    FirstOf(Handler handler, asio::strand<Executor> strand)
        : handler_(std::move(handler)), strand_(std::move(strand)) {}

    const asio::strand<Executor>& strand() const noexcept { return strand_; }

    // Starts branch I, unless a branch already won while earlier ones ran.
    template <std::size_t I, class T>
    void start(awaitable<T> operation) {
        if (decided_) {
            branch_ended(I);
            return;
        }
        started_[I] = true;
        asio::co_spawn(
            strand_, run_branch<I>(this->shared_from_this(), std::move(operation)),
            asio::bind_cancellation_slot(
                signals_[I].slot(), [self = this->shared_from_this()](std::exception_ptr) { self->branch_ended(I); }));
    }

    // The caller was cancelled: pass it on to every running branch.
    void cancel_all(asio::cancellation_type type) {
        for (std::size_t i = 0; i < N; ++i) {
            if (started_[i] && !ended_[i]) signals_[i].emit(type);
        }
    }

private:
    template <std::size_t I, class T>
    static awaitable<void> run_branch(std::shared_ptr<FirstOf> self, awaitable<T> operation) {
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(operation);
                self->win(I, [](std::optional<Variant>& winner) { winner.emplace(std::in_place_index<I>); });
            } else {
                auto value = co_await std::move(operation);
                self->win(I, [&](std::optional<Variant>& winner) {
                    winner.emplace(std::in_place_index<I>, std::move(value));
                });
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            self->win(I, [&](std::optional<Variant>&) { self->failure_ = failure; });
        }
        // A loser's cancellation must not make co_spawn's epilogue throw.
        co_await asio::this_coro::reset_cancellation_state();
    }

    // The first branch to end records its outcome and cancels the rest.
    template <class Record>
    void win(std::size_t index, Record record) {
        if (decided_) return;
        decided_ = true;
        record(winner_);
        for (std::size_t i = 0; i < N; ++i) {
            if (i != index && started_[i] && !ended_[i]) signals_[i].emit(asio::cancellation_type::terminal);
        }
    }

    void branch_ended(std::size_t index) {
        ended_[index] = true;
        if (++ended_count_ < N) return;
        auto executor = asio::get_associated_executor(handler_);
        asio::post(executor,
                   [handler = std::move(handler_), failure = failure_, winner = std::move(winner_)]() mutable {
                       std::move(handler)(failure, std::move(winner));
                   });
    }

    Handler handler_;
    asio::strand<Executor> strand_;
    std::array<asio::cancellation_signal, N> signals_;
    std::array<bool, N> started_{};
    std::array<bool, N> ended_{};
    std::size_t ended_count_ = 0;
    bool decided_ = false;
    std::optional<Variant> winner_;
    std::exception_ptr failure_;
};

template <class Variant>
struct InitiateFirstOf {
    template <class Handler, class... T>
    void operator()(Handler handler, awaitable<T>... operations) const {
        constexpr std::size_t n = sizeof...(T);
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto strand = asio::make_strand(pool_executor(asio::get_associated_executor(handler)));
        auto state = std::make_shared<FirstOf<Handler, Variant, n>>(std::move(handler), strand);
        if (slot.is_connected()) {
            slot.assign([weak = std::weak_ptr(state)](asio::cancellation_type type) {
                if (const auto state = weak.lock()) {
                    asio::post(state->strand(), [state, type] { state->cancel_all(type); });
                }
            });
        }
        // Started one after another from inside the strand: a branch that
        // ends at once spares the later ones from starting at all.
        asio::post(strand, [state, operations = std::make_tuple(std::move(operations)...)]() mutable {
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (state->template start<I>(std::move(std::get<I>(operations))), ...);
            }(std::make_index_sequence<n>{});
        });
    }
};

}  // namespace detail

// Runs the operations together and gives the outcome of the first to end,
// as the variant alternative of its position (monostate for void). Every
// other operation is cancelled and awaited before first_of returns; one that
// honours cancellation without consuming data (every rt receive does) loses
// nothing. When the first to end threw, first_of throws that exception.
template <class... T>
awaitable<std::variant<detail::Outcome<T>...>> first_of(awaitable<T>... operations) {
    static_assert(sizeof...(T) > 0, "first_of needs at least one operation");
    using Variant = std::variant<detail::Outcome<T>...>;
    auto winner =
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, std::optional<Variant>)>(
            detail::InitiateFirstOf<Variant>{}, asio::use_awaitable, std::move(operations)...);
    co_return std::move(*winner);
}

// The operation's Result, or the error "zaman aşımı" (kind
// WaitFailure::timed_out) when `limit` passes first (the operation is then
// cancelled and awaited).
template <class T>
awaitable<FlatResult<T>> timeout(std::chrono::steady_clock::duration limit, awaitable<T> operation) {
    auto outcome = co_await first_of(std::move(operation), sleep(limit));
    if (outcome.index() == 1) co_return fail(Error(timeout_text).with_kind(WaitFailure::timed_out));
    if constexpr (std::is_void_v<T>) {
        co_return FlatResult<T>{};
    } else {
        co_return detail::flatten(std::move(std::get<0>(outcome)));
    }
}

// run_blocking for a job that waits on a service that may never answer (a
// system bus, a display server, a file another process keeps locked): its
// Result, or "zaman aşımı" once `limit` passes. The job then runs on to its
// end on the pool and its result is dropped, so it must own what it uses.
template <class F>
awaitable<FlatResult<std::invoke_result_t<F&>>> run_blocking_for(std::chrono::steady_clock::duration limit, F job) {
    auto running = run_blocking(std::move(job));
    co_return co_await timeout(limit, std::move(running));
}

}  // namespace norvale::rt
