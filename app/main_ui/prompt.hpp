// The incoming approval prompt: who asks to connect, from which system,
// whether the device key is known, the permissions asked for (each can be
// switched off), the countdown, and the three answers.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

#include "app/kit/widgets.hpp"
#include "app/main_ui/state.hpp"
#include "core/host/host_control.hpp"

namespace norvale::main_ui {

// The permissions the prompt offers to switch off, in display order: key,
// title, hover text (Turkish; translated when drawn).
struct PermissionRow {
    std::string_view key;
    std::string_view title;
    std::string_view description;
};
extern const std::array<PermissionRow, 7> permission_rows;

// The content width of the prompt.
inline constexpr float prompt_width = 440;
// How long after a request comes on screen its answers ignore clicks: the
// window is raised when a remote party chooses, and a click meant for
// something else must not admit a viewer.
inline constexpr std::chrono::milliseconds answer_guard{500};

// "name · os", or "name · proof name · os" when the device proof names
// another device; names made safe to show.
std::string prompt_subtitle(const PendingApproval& request);

// Draws the prompt for `request` (its `chosen` set edited in place, view
// kept on) and gives the answer chosen in this frame, if any; clicks count
// only from `answerable_from` on.
std::optional<host::ApprovalAnswer> approval_prompt(kit::Ui& ui, PendingApproval& request, Clock::time_point now,
                                                    Clock::time_point answerable_from);

}  // namespace norvale::main_ui
