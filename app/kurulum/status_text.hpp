// What the main window says about the automatic update, in the user's language.
#pragma once

#include <optional>
#include <string>

#include "app/update/status.hpp"

namespace norvale::kurulum {

// Nothing for `Idle`; otherwise the translated line of the status, with the
// percentage of a download of known size rounded down.
std::optional<std::string> update_status_text(const update::UpdateStatus& status);

}  // namespace norvale::kurulum
