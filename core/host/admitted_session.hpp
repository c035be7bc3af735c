// The production server of an admitted session: it starts the session's
// writer, features, command task and threads, runs the receive loop and
// takes everything down again in a fixed order.
#pragma once

#include "base/error.hpp"
#include "core/host/capture_thread.hpp"
#include "core/host/host_shared.hpp"
#include "core/host/input_thread.hpp"
#include "core/host/resize_thread.hpp"
#include "core/host/session.hpp"
#include "rt/asio.hpp"

namespace norvale::host {

// What a session's threads drive: the real input, display modes and screen
// unless a test gives its own.
struct SessionDevices {
    InjectorFactory make_injector = platform::input_injector_new;
    DisplayModes display_modes;
    CaptureSource capture_source;
};

// Serves `session` until the receive loop ends and gives the loop's result.
// Set-up: the control-stream writer, the session's features (from the
// host's SessionServices) and their sound devices, asked on the blocking
// pool for at most the blocking wait (none without an answer), the command task that
// applies the window's permission and microphone commands, the input and
// resize threads on the first display. Teardown, in this order: the video
// stops, held input is let go, the threads' channels close, the command
// task is ended and awaited, and the writer writes what is queued, finishes
// the stream and waits until the viewer has it all. It returns as soon as
// that is done, and after 300 ms at most for the command task and the
// writer together (the writer then goes on detached).
rt::awaitable<Result<SessionEnd>> run_admitted_session(AdmittedSession session, SessionDevices devices);

// The host's SessionRunner: run_admitted_session with `devices`.
SessionRunner admitted_session_runner(SessionDevices devices = {});

}  // namespace norvale::host
