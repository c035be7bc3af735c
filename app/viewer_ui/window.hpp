// The viewer window: its creator, which starts the session, and its frame,
// which applies the session's events, refreshes the picture, draws the
// areas, asks the host to fit its display and forwards the input.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/viewer_ui/state.hpp"
#include "core/config/config.hpp"
#include "core/config/data_dir.hpp"
#include "core/config/targets.hpp"
#include "proto/belge.hpp"
#include "qel-cizici/arayuz/textures.hpp"
#include "qel-cizici/kopru/uygulama.hpp"
#include "rt/runtime.hpp"

namespace norvale::viewer {
class ViewerServices;
}

namespace norvale::viewer_ui {

// The session's features on the window's runtime (the shell composes them).
using ServicesFactory = std::function<std::shared_ptr<const viewer::ViewerServices>(rt::Executor)>;

// What the window starts from; the runtime moves into the window, which
// drops it last.
struct ViewerStart {
    std::unique_ptr<rt::Runtime> runtime;
    config::DataDir home;
    config::Config settings;
    config::ConnectTarget target;
    std::string password;
    std::optional<proto::ErisimBelgesi> support_document;
    bool support_document_failed = false;
    ServicesFactory services;
};

// The frame's picture step: a picture newer than the one shown is taken out
// of the frame slot and its buffer becomes the window's picture texture's
// image (a patch of the whole while its size stays), and the buffer the
// registry kept from the last upload goes back to the slot; false when
// there was none (or the session has ended).
bool refresh_picture(ViewerUi& ui, qel_cizici::TextureRegistry& textures);

// The window record: title, 1280 × 780 (at least 480 × 320), the icon, the
// clipboard keys left to the window, the renderer choice remembered.
qel_cizici::PencereAyarlari viewer_window_settings(const config::ConnectTarget& target);

// The creator the renderer library calls once the window exists.
qel_cizici::UygulamaKurucusu viewer_window_creator(ViewerStart start);

}  // namespace norvale::viewer_ui
