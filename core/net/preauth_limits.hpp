// How much a host reads of each message a viewer sends before it has proved
// anything: a bound that fits the message with room, far below the general
// frame limit (the frame readers also grow their buffer only with the bytes
// that arrive, so an announced length alone reserves nothing).
#pragma once

#include <cstdint>

namespace norvale::net {

// The one free text a viewer sends before it has proved anything is its
// display name, in `Hello` and in its DeviceProof; this much of it is read.
inline constexpr std::uint32_t preauth_name_room = 16 * 1024;
// The longest payloads read before the viewer has proved anything: the name
// above and the fixed fields (a SPAKE2 message; a 32-byte key, a 64-byte
// signature and 8 permission bytes), with room for their length prefixes.
inline constexpr std::uint32_t max_hello_payload = preauth_name_room + 256;
inline constexpr std::uint32_t max_device_proof_payload = preauth_name_room + 256;
// A 32-byte key-confirmation tag.
inline constexpr std::uint32_t max_auth_confirm_payload = 256;

}  // namespace norvale::net
