// The program's session features: what each session of this program can do
// beyond video and input, and how it reaches and is reached through the
// rendezvous server, composed from the feature modules into the two
// sessions' seams.
#pragma once

#include <memory>

#include "core/config/data_dir.hpp"
#include "core/host/host_start.hpp"
#include "core/host/registration.hpp"
#include "core/host/session_services.hpp"
#include "core/viewer/features.hpp"
#include "rt/asio.hpp"

namespace norvale::app {

// A host session's sound, clipboard and file services; its tasks run on `executor`.
std::shared_ptr<const host::SessionServices> host_session_services(rt::Executor executor);

// Keeps the host registered with the rendezvous server of its settings and
// stores the institution support key that a pinned server pushes in `home`.
host::RegistrationTask host_registration(config::DataDir home);

// The host side of this program: the production service and session
// runner, the registration and the session services (no support road yet).
host::HostParts program_host_parts(const config::DataDir& home, const rt::Executor& executor);

// A viewer session's sound, clipboard and file lists, and the road by device ID; its
// tasks run on `executor`.
std::shared_ptr<const viewer::ViewerServices> viewer_services(rt::Executor executor);

}  // namespace norvale::app
