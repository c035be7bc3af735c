#include "rt/task.hpp"

#include <boost/asio/error.hpp>

namespace norvale::rt {

Error error_from_exception(std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const boost::system::system_error& error) {
        if (error.code() == asio::error::operation_aborted) return Error(kCancelledText);
        return Error(error.what());
    } catch (const std::exception& error) {
        return Error(error.what());
    } catch (...) {
        return Error("bilinmeyen hata");
    }
}

namespace detail {

Executor pool_executor(const Executor& executor) {
    if (const auto* strand = executor.target<asio::strand<Executor>>()) {
        return strand->get_inner_executor();
    }
    return executor;
}

TaskControl::TaskControl(const Executor& executor) : strand_(asio::make_strand(pool_executor(executor))) {}

void TaskControl::abort() {
    asio::post(strand_, [self = shared_from_this()] { self->signal_.emit(asio::cancellation_type::terminal); });
}

}  // namespace detail
}  // namespace norvale::rt
