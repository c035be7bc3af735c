// Which answer a dialog of the main window acts on when several came in one
// frame. The Escape key counts as the cancel answer of the connect dialog,
// the device editor and the sign-in dialog, in cancel's place in their
// order; the delete confirmations and the approval prompt ignore it.
#pragma once

#include <cstdint>

#include "qel-cizici/arayuz/input.hpp"

namespace norvale::main_ui {

// Whether this frame's input pressed the Escape key at least once.
bool escape_pressed(const qel_cizici::RawInput& input);

// Delete, then cancel, then save: Escape with "Kaydet" closes without saving.
enum class EditorAnswer : std::uint8_t { none, remove, cancel, save };
EditorAnswer editor_answer(bool remove, bool cancel, bool save, bool escape);

// Connect, then connect with support, then cancel.
enum class ConnectAnswer : std::uint8_t { none, connect, support, cancel };
ConnectAnswer connect_answer(bool connect, bool support, bool cancel, bool escape);

// The password request, then the browser request, then close.
enum class SignInAnswer : std::uint8_t { none, password, browser, close };
SignInAnswer sign_in_answer(bool password, bool browser, bool close, bool escape);

}  // namespace norvale::main_ui
