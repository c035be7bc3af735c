#include "proto/wire_texts.hpp"

namespace norvale::proto {

bool is_version_refusal(std::string_view reason) { return reason.find(version_refusal_lead) != std::string_view::npos; }

std::optional<RequestRefusal> request_refusal(std::string_view text) {
    if (text == not_found_text) return RequestRefusal::NotFound;
    if (text == skipped_text) return RequestRefusal::Skipped;
    if (text == partial_mismatch_text) return RequestRefusal::PartialMismatch;
    return std::nullopt;
}

std::optional<RegistrationRefusal> registration_refusal(std::string_view text) {
    if (text == id_taken_text) return RegistrationRefusal::IdTaken;
    if (text == empty_secret_text) return RegistrationRefusal::EmptySecret;
    if (text == server_key_text) return RegistrationRefusal::ServerKey;
    return std::nullopt;
}

}  // namespace norvale::proto
