// The editors of permission sets: the switches of one running session's
// permissions, and the rows of the table of the two default sets (sessions
// admitted on screen, sessions opened with the permanent password). Viewing
// the screen is part of every session and never has a switch.
#pragma once

#include <cstdint>
#include <optional>

#include "app/kit/widgets.hpp"
#include "app/main_ui/prompt.hpp"
#include "app/main_ui/state.hpp"
#include "proto/perms.hpp"

namespace norvale::main_ui {

// A set proposed for a running session.
struct PermChange {
    std::uint64_t session_id = 0;
    proto::SessionPerms perms{};
    bool operator==(const PermChange&) const = default;
};

// One switch per editable permission, showing the set the host side last
// reported for `session`: a flip only proposes the changed set (all flips
// of a frame in one), which the switches show once the host reports it.
std::optional<PermChange> session_perms_editor(kit::Ui& ui, const IncomingSession& session);

// The table's rows: its header (the two columns' names at the far edge),
// the fixed row of viewing, and one permission's row with a switch per set,
// each written in place.
void perm_sets_header(kit::Ui& ui);
void perm_sets_view_row(kit::Ui& ui);
void perm_sets_row(kit::Ui& ui, const PermissionRow& row, proto::SessionPerms& approval,
                   proto::SessionPerms& unattended);

}  // namespace norvale::main_ui
