// Why a receive from an OS thread (try_recv, recv_for) returned no item.
#pragma once

namespace norvale::rt {

enum class RecvError {
    empty,      // try_recv: nothing is buffered yet
    timed_out,  // recv_for: nothing arrived in time
    closed,     // the sending side is gone and nothing is left
};

}  // namespace norvale::rt
