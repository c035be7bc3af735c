// Requests to the program's download servers (update manifest, packages,
// announcement feed) over libcurl: one client per fetch cycle, server
// certificates always verified, redirects followed, answers of status 400 and
// above refused, and every body read through a cap counted in decoded bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace norvale::https {

// Who a request says it is and which certificate authorities it trusts.
struct Agent {
    std::string user_agent;
    // Empty: the system's CA bundle. Only tests name another one, with their
    // own authority; nothing a user sets reaches it.
    std::filesystem::path ca_bundle{};
};

// Which schemes a request and every redirect it follows may use.
enum class Schemes : std::uint8_t { http_and_https, https_only };

struct Settings {
    std::chrono::seconds time_limit{15};  // the whole exchange, from the name lookup to the last byte
    Schemes schemes = Schemes::http_and_https;
    std::size_t buffer_size = 0;  // the largest piece handed to a sink; 0: libcurl's own (16 KiB)
};

// What a request can fail on, beside its text.
enum class Failure : std::uint8_t {
    address,   // not a usable address, or a host under ".invalid", which is never looked up
    transfer,  // name lookup, connection, TLS, time limit, a refused redirect or a broken body
    status,    // the server answered with a status of 400 or above
};

// Receives the body in pieces as they arrive; an error ends the request with
// that error, unchanged.
using BodySink = std::function<Result<void>(std::span<const std::uint8_t>)>;

// At most 10 redirects are followed.
inline constexpr long max_redirects = 10;

class Client {
public:
    // Errors: `Failure::transfer` when libcurl cannot make a handle.
    static Result<Client> create(const Agent& agent, Settings settings);
    ~Client();
    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;

    // GET `address`, handing the decoded body to `sink` until it ends or
    // `cap` bytes have been handed over; the bytes past the cap are never
    // read, and reaching it is no error. Returns the number of bytes handed
    // over. Errors: `Failure` kinds, or the sink's own error.
    Result<std::uint64_t> get(std::string_view address, std::uint64_t cap, const BodySink& sink);

    // The same, collecting the body into a text.
    Result<std::string> get_text(std::string_view address, std::uint64_t cap);

private:
    struct Handle;
    explicit Client(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

// Whether `host` lies under the reserved top-level name "invalid" (any case,
// a trailing dot allowed): such an address can never resolve, so it is
// refused before any lookup.
bool is_reserved_invalid_host(std::string_view host);

}  // namespace norvale::https
