// The signed-in user's credential store: secrets the system keeps for this
// user, each a blob of bytes under a name of the program's choosing. Every
// call is one self-contained request to the system's store; nothing is kept
// in the program, and nothing is ever written anywhere else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace norvale::platform {

// The bytes stored under `name`; nothing when there is no such credential or
// the store cannot be reached or read. May block for the store's answer.
std::optional<std::string> read_credential(std::string_view name);

// Stores `secret` under `name`, replacing a credential of that name. Fails
// with the system's own text of why (for example when there is no store);
// nothing is written then. May block for the store's answer.
Result<void> write_credential(std::string_view name, std::string_view secret);

// Removes the credential named `name`. A failure (nothing stored, no store)
// is ignored. May block for the store's answer.
void delete_credential(std::string_view name);

}  // namespace norvale::platform
