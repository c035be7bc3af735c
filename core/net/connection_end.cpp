#include "core/net/connection_end.hpp"

#include <chrono>
#include <utility>

#include "rt/time.hpp"

namespace norvale::net {
namespace {
constexpr std::chrono::milliseconds close_settle_time{20};
}  // namespace

quic::Task<std::optional<quic::ConnectionClose>> settled_close(quic::Connection connection) {
    auto ending = connection.closed();
    auto closed = co_await rt::timeout(close_settle_time, std::move(ending));
    if (!closed) co_return std::nullopt;
    co_return std::move(*closed);
}

}  // namespace norvale::net
