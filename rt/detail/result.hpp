// How outcomes of tasks and jobs become Result values: a plain value T turns
// into Result<T>, a Result stays as it is, and an exception becomes an Error.
#pragma once

#include <cstdint>
#include <exception>
#include <type_traits>
#include <utility>

#include "base/error.hpp"

namespace norvale::rt {

// The error text of a task that was aborted, or that never ran because the
// runtime shut down first.
inline constexpr const char* cancelled_text = "görev iptal edildi";
// The error text of `timeout` when the time ran out.
inline constexpr const char* timeout_text = "zaman aşımı";
// The kind `timeout`'s error carries, so that a window can show it in its
// own language: the runtime knows none.
enum class WaitFailure : std::uint8_t { timed_out };

namespace detail {
template <class T>
struct Flatten {
    using type = Result<T>;
};
template <class T>
struct Flatten<Result<T>> {
    using type = Result<T>;
};
}  // namespace detail

// Result<T> for a plain T, and Result<U> itself for T = Result<U>: awaiting a
// fallible task gives one level of Result, not two.
template <class T>
using FlatResult = typename detail::Flatten<T>::type;

// The error for the exception a task or job ended with: "görev iptal edildi"
// for Asio's operation_aborted, otherwise the exception's own text.
Error error_from_exception(std::exception_ptr exception);

namespace detail {
template <class T>
FlatResult<std::remove_cvref_t<T>> flatten(T&& value) {
    return FlatResult<std::remove_cvref_t<T>>(std::forward<T>(value));
}
}  // namespace detail

}  // namespace norvale::rt
