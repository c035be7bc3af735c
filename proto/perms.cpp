#include "proto/perms.hpp"

#include <cstddef>

namespace norvale::proto {
namespace {

// The flag named exactly `name`, or nullptr.
template <class Perms>
auto* flag_at(Perms& perms, std::string_view name) {
    decltype(&perms.view) flags[] = {&perms.view,        &perms.input,     &perms.clipboard, &perms.file_send,
                                     &perms.file_browse, &perms.audio_out, &perms.audio_in,  &perms.restart};
    for (std::size_t i = 0; i < session_perm_names.size(); ++i) {
        if (session_perm_names[i] == name) return flags[i];
    }
    return decltype(&perms.view){nullptr};
}

}  // namespace

bool izin_oku(const SessionPerms& perms, std::string_view name) {
    const bool* flag = flag_at(perms, name);
    return flag != nullptr && *flag;
}

void izin_yaz(SessionPerms& perms, std::string_view name, bool value) {
    if (bool* flag = flag_at(perms, name)) *flag = value;
}

}  // namespace norvale::proto
