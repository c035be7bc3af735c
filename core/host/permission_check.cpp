#include "core/host/permission_check.hpp"

#include "core/dil/dil.hpp"

namespace norvale::host {
namespace {

namespace vm = proto::viewer_msg;

bool is_restart(const proto::ViewerMsg& msg) {
    const auto* command = std::get_if<vm::SystemCommand>(&msg);
    return command != nullptr && command->action == proto::SystemAction::Restart;
}

template <class... Kinds>
bool is_any_of(const proto::ViewerMsg& msg) {
    return (std::holds_alternative<Kinds>(msg) || ...);
}

}  // namespace

std::optional<Gate> gate_of(const proto::ViewerMsg& msg) {
    if (is_restart(msg)) {
        return Gate{&proto::SessionPerms::restart, "yeniden başlatma"};
    }
    if (is_any_of<vm::Input, vm::SystemCommand>(msg)) {
        return Gate{&proto::SessionPerms::input, "fare ve klavye denetimi"};
    }
    if (is_any_of<vm::ClipboardText, vm::ClipboardFilesRequest>(msg)) {
        return Gate{&proto::SessionPerms::clipboard, "pano"};
    }
    if (is_any_of<vm::ListDir, vm::FileOp, vm::Download>(msg)) {
        return Gate{&proto::SessionPerms::file_browse, "uzak dosyalara göz atma"};
    }
    return std::nullopt;
}

std::string_view refusal_name(const proto::ViewerMsg& msg) {
    const std::optional<Gate> gate = gate_of(msg);
    return gate ? gate->feature : "bu özellik";
}

proto::host_msg::Notice refusal_notice(std::string_view feature) {
    return {dil::yer_tutuculari_doldur(dil::cevrilecek("Uzak bilgisayar izin vermiyor: {}"), {feature})};
}

std::optional<proto::host_msg::Notice> RefusedFeatures::refuse(std::string_view feature) {
    if (!announced_.emplace(feature).second) {
        return std::nullopt;
    }
    return refusal_notice(feature);
}

PermissionVerdict check_permission(const proto::SessionPerms& perms, const proto::ViewerMsg& msg,
                                   RefusedFeatures& refused) {
    const std::optional<Gate> gate = gate_of(msg);
    if (!gate || perms.*gate->flag) {
        return {.allowed = true, .notice = std::nullopt};
    }
    return {.allowed = false, .notice = refused.refuse(gate->feature)};
}

}  // namespace norvale::host
