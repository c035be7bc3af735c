// The eight session permission flags, in their wire order, and access to a
// flag by its field name for tables of settings rows and prompts.
#pragma once

#include <array>
#include <string_view>

namespace norvale::proto {

// Travels as eight one-byte booleans in declaration order.
struct SessionPerms {
    bool view = false;
    bool input = false;
    bool clipboard = false;
    bool file_send = false;
    bool file_browse = false;
    bool audio_out = false;
    bool audio_in = false;
    bool restart = false;

    bool operator==(const SessionPerms&) const = default;
};

// The field names in declaration order; also the keys of a permission set in
// the settings file.
inline constexpr std::array<std::string_view, 8> session_perm_names = {
    "view", "input", "clipboard", "file_send", "file_browse", "audio_out", "audio_in", "restart"};

// The flag named exactly (case-sensitive) `name`; false for any other text.
bool izin_oku(const SessionPerms& perms, std::string_view name);

// Sets the flag named exactly `name`, "view" included (callers that must keep
// viewing on do so themselves); an unknown name changes nothing.
void izin_yaz(SessionPerms& perms, std::string_view name, bool value);

}  // namespace norvale::proto
