#include "core/viewer/connect_stage.hpp"

#include <utility>

#include "quic/connection.hpp"

namespace norvale::viewer {

Error stopped_at(Error error, ConnectStage stage) {
    if (error.kind<ConnectStage>()) return error;
    return std::move(error).with_kind(stage);
}

ConnectStage attempt_stage(const Error& error) {
    return error.is(quic::ConnectionClose::Kind::transport) ? ConnectStage::tls : ConnectStage::punch;
}

}  // namespace norvale::viewer
