// Admission of a viewer by an institution's support-access document, which the
// viewer sends on a unidirectional stream of its own after its device proof.
#pragma once

#include <optional>
#include <string>

#include "quic/connection.hpp"

namespace norvale::host {

class SupportRoad {
public:
    virtual ~SupportRoad() = default;

    // Reads the viewer's next unidirectional stream as a support document
    // and checks it against this device's ID and the viewer's proven
    // fingerprint (empty when none). Gives the translated label of an
    // accepted document ("Kurum desteği: {} ({})"), or nothing: no stream in
    // time, another kind, an unreadable or rejected document (rejections are
    // logged by the road).
    virtual quic::Task<std::optional<std::string>> admit(quic::Connection connection, std::string device_id,
                                                         std::string fingerprint) const = 0;
};

}  // namespace norvale::host
