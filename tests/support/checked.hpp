// Test support: the value of a Result, or an exception with its full text, so
// that a test coroutine can stop at the first failed step.
#pragma once

#include <stdexcept>
#include <utility>

#include "base/error.hpp"

namespace norvale::testing {

template <class T>
T checked(Result<T> result) {
    if (!result) throw std::runtime_error(result.error().full_text());
    return std::move(*result);
}
inline void checked(const Result<void>& result) {
    if (!result) throw std::runtime_error(result.error().full_text());
}

}  // namespace norvale::testing
