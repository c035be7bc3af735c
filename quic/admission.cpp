#include "quic/admission.hpp"

#include <sodium.h>

#include <bit>

#include <ngtcp2/ngtcp2_crypto.h>

#include "base/sodium.hpp"

namespace norvale::quic::detail {

Verdict judge_initial(const AdmissionLimits& limits, const InitialFacts& facts) {
    if (facts.connections >= limits.max_connections ||
        facts.connections_from_address >= limits.max_connections_per_address ||
        facts.handshaking >= limits.max_handshakes || facts.queued >= limits.max_accept_queue ||
        facts.handshaking_from_address >= limits.max_handshakes_per_address) {
        return Verdict::drop;
    }
    if (facts.token == TokenCheck::invalid) return Verdict::refuse;
    if (facts.token == TokenCheck::none && facts.handshaking >= limits.retry_threshold) return Verdict::retry;
    return Verdict::admit;
}

bool close_resend_due(std::uint64_t received) { return std::has_single_bit(received); }

RetryTokens::RetryTokens(std::chrono::nanoseconds lifetime)
    : lifetime_(static_cast<ngtcp2_duration>(lifetime.count())) {
    ensure_sodium();
    randombytes_buf(secret_.data(), secret_.size());
}

RetryTokens::~RetryTokens() { sodium_memzero(secret_.data(), secret_.size()); }

std::vector<std::uint8_t> RetryTokens::issue(std::uint32_t version, const boost::asio::ip::udp::endpoint& client,
                                             const ngtcp2_cid& retry_scid, const ngtcp2_cid& original_dcid,
                                             ngtcp2_tstamp now) const {
    std::vector<std::uint8_t> token(NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN);
    auto n = ngtcp2_crypto_generate_retry_token(token.data(), secret_.data(), secret_.size(), version, client.data(),
                                                static_cast<ngtcp2_socklen>(client.size()), &retry_scid, &original_dcid,
                                                now);
    token.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return token;
}

RetryTokens::Checked RetryTokens::check(std::span<const std::uint8_t> token, std::uint32_t version,
                                        const boost::asio::ip::udp::endpoint& client, const ngtcp2_cid& dcid,
                                        ngtcp2_tstamp now) const {
    Checked result;
    // We issue no other tokens (no NEW_TOKEN): anything else is as good as
    // none, and the client may still be retried.
    if (token.empty() || token[0] != NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY) return result;
    bool valid = ngtcp2_crypto_verify_retry_token(
                     &result.original_dcid, token.data(), token.size(), secret_.data(), secret_.size(), version,
                     client.data(), static_cast<ngtcp2_socklen>(client.size()), &dcid, lifetime_, now) == 0;
    result.check = valid ? TokenCheck::valid : TokenCheck::invalid;
    return result;
}

}  // namespace norvale::quic::detail
