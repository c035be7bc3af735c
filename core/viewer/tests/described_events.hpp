// Test support: a viewer event as one line, to compare whole sequences.
#pragma once

#include <string>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/overloaded.hpp"
#include "core/viewer/events.hpp"

namespace norvale::testing {

inline std::string describe(const viewer::ViewerEvent& event) {
    namespace ve = viewer::viewer_event;
    return std::visit(
        Overloaded{
            [](const ve::StreamSize& e) { return fmt::format("StreamSize {}x{} {}", e.width, e.height, e.display); },
            [](const ve::Info& e) { return "Info " + e.text; },
            [](const ve::RemoteClipboardFiles& e) {
                if (!e.files) return std::string("RemoteClipboardFiles none");
                return fmt::format("RemoteClipboardFiles {} {}", fmt::join(e.files->names, ","), e.files->count);
            },
            [](const ve::HostInfo& e) { return fmt::format("HostInfo {} {}", e.allow_resize, e.protocol); },
            [](const ve::Permissions& e) {
                return fmt::format("Permissions browse={} out={}", e.perms.file_browse, e.perms.audio_out);
            },
            [](const ve::MicrophonePlaying& e) { return fmt::format("MicrophonePlaying {}", e.playing); },
            [](const ve::FileBrowseAllowed& e) { return fmt::format("FileBrowseAllowed {}", e.allowed); },
            [](const ve::DirectoryListing& e) { return fmt::format("DirectoryListing {}", e.listing.request_id); },
            [](const ve::RequestRefused& e) { return fmt::format("RequestRefused {} {}", e.kind, e.text); },
            [](const ve::AudioState& e) { return fmt::format("AudioState {} {}", e.remote, e.microphone); },
            [](const auto&) { return std::string("other"); },
        },
        event);
}

}  // namespace norvale::testing
