#include "core/host/message_sender.hpp"

#include <optional>
#include <utility>

#include "proto/frame.hpp"

namespace norvale::host {

rt::awaitable<void> host_message_sender(rt::mpsc::Receiver<proto::HostMsg> messages, quic::SendStream control) {
    for (;;) {
        std::optional<proto::HostMsg> message = co_await messages.recv();
        if (!message) {
            break;
        }
        const Result<void> written = co_await proto::write_host_msg(control, *message);
        if (!written) {
            co_return;
        }
    }
    const Result<void> finished = co_await control.finish();
    (void)finished;  // the viewer learns of a lost connection by itself
}

}  // namespace norvale::host
