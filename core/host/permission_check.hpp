// The receive loop's permission gate: which session permission each viewer
// message needs, and the refusal notice the viewer gets once per feature.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "proto/session.hpp"

namespace norvale::host {

// A flag of `proto::SessionPerms`.
using PermFlag = bool proto::SessionPerms::*;

// The permission a message needs and the feature its refusal names.
struct Gate {
    PermFlag flag;
    std::string_view feature;  // "fare ve klavye denetimi", "yeniden başlatma", "pano", "uzak dosyalara göz atma"
};

// The gate of `msg`, or none for messages let through here (video, acks,
// pings; resizing and audio follow rules of their own).
std::optional<Gate> gate_of(const proto::ViewerMsg& msg);

// The feature a refusal of `msg` names: its gate's, else "bu özellik".
std::string_view refusal_name(const proto::ViewerMsg& msg);

// "Uzak bilgisayar izin vermiyor: {}" naming `feature`. The text stays
// Turkish: the viewer translates it.
proto::host_msg::Notice refusal_notice(std::string_view feature);

// The features a session has already told its viewer are refused. Never
// emptied while the session runs, so a withdrawn and regranted permission is
// not announced a second time.
class RefusedFeatures {
public:
    // The refusal notice for `feature` the first time it is refused, nothing
    // afterwards.
    std::optional<proto::host_msg::Notice> refuse(std::string_view feature);

private:
    std::set<std::string, std::less<>> announced_;
};

struct PermissionVerdict {
    bool allowed = false;
    std::optional<proto::host_msg::Notice> notice;  // only for a first refusal
};

// The gate for one message under the session's current permissions.
PermissionVerdict check_permission(const proto::SessionPerms& perms, const proto::ViewerMsg& msg,
                                   RefusedFeatures& refused);

}  // namespace norvale::host
