// Saved devices: their passwords, kept in the user's credential store under
// the device's normalised target rather than in the settings, and the lookups
// that tell whether a target is already in the library or in the shared
// address book.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "core/config/targets.hpp"
#include "proto/defter.hpp"

namespace norvale::cihazlar {

// The credential name of a target's password: "norvale:" followed by the
// normalised target, so that every spelling of one device shares one
// credential. Stored credentials are found by it: it never changes.
std::string saved_password_name(std::string_view target);

// The password saved for `target`; nothing when none is saved, the store
// cannot be reached, or what is stored is empty or not UTF-8. Never fails.
std::optional<std::string> read_saved_password(std::string_view target);

// Saves `password` for `target` with its white space trimmed at both ends,
// replacing a saved one; a password that is blank removes the saved one and
// succeeds. Fails only when the store refuses the write, with
// "Kimlik Bilgisi Yöneticisi'ne yazılamadı: " and the system's reason; nothing
// else changes then.
Result<void> store_saved_password(std::string_view target, std::string_view password);

// Removes the password saved for `target`; nothing saved or no store is no
// failure.
void delete_saved_password(std::string_view target);

// Whether read_saved_password gives a password for `target`.
bool has_saved_password(std::string_view target);

// Whether a saved device other than the one whose `key` is `except` has a
// target that normalises to the normalised `target`.
bool cihazlarda_hedef_var(std::span<const config::SavedDevice> cihazlar, std::string_view target,
                          std::optional<std::string_view> except = std::nullopt);

// The same over the shared address book, with `hedef` as the target and
// `anahtar` as the key.
bool defterde_hedef_var(std::span<const proto::DefterKaydi> kayitlar, std::string_view target,
                        std::optional<std::string_view> except = std::nullopt);

}  // namespace norvale::cihazlar
