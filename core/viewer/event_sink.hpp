// How every part of a viewer session talks to its window: events on the
// event channel, and a repaint request after those the window must show
// soon.
#pragma once

#include <string>
#include <utility>

#include "core/viewer/events.hpp"
#include "core/viewer/viewer_shared.hpp"

namespace norvale::viewer {

struct EventSink {
    EventSender events;
    Repaint repaint;

    // Dropped silently once the window has let go of its end.
    void push(ViewerEvent event) const { events.send(std::move(event)); }
    void push_and_repaint(ViewerEvent event) const {
        push(std::move(event));
        if (repaint) repaint();
    }
    // A progress text of the connection phases, as `stage` begins.
    void status(ConnectStage stage, std::string text) const {
        push_and_repaint(viewer_event::Status{std::move(text), stage});
    }
};

}  // namespace norvale::viewer
