// The device IDs and the key digests they are bound to, kept in the data
// directory, so that a restart does not set every ID free for the taking.
#pragma once

#include <filesystem>

#include "base/error.hpp"
#include "server/registry.hpp"

namespace norvale::server {

inline constexpr std::string_view bindings_file = "devices.json";

// The bindings stored in `dir`; none when the file does not exist yet.
// Errors: a file that cannot be read or understood, naming it; the server
// does not start then rather than lose whom each ID belongs to.
Result<Bindings> load_bindings(const std::filesystem::path& dir);

// Replaces the file in `dir` whole (mode 0600).
Result<void> save_bindings(const std::filesystem::path& dir, const Bindings& bindings);

}  // namespace norvale::server
