#include "app/https/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>


namespace norvale::https {
namespace {

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Error failure(std::string text, Failure kind) { return Error(std::move(text)).with_kind(kind); }

// The state of one transfer that the write callback keeps.
struct Transfer {
    const BodySink& sink;
    std::uint64_t cap;
    std::uint64_t handed = 0;
    bool cap_reached = false;
    std::optional<Error> sink_error{};
};

// Hands over what fits under the cap; a short return stops libcurl, so
// nothing past the cap is read from the connection.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(length, transfer.cap - transfer.handed));
    if (take > 0) {
        if (auto taken = transfer.sink({reinterpret_cast<const std::uint8_t*>(data), take}); !taken) {
            transfer.sink_error = std::move(taken.error());
            return CURL_WRITEFUNC_ERROR;
        }
        transfer.handed += take;
    }
    if (take == length) return length;
    transfer.cap_reached = true;
    return CURL_WRITEFUNC_ERROR;
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

Result<Url> parse_address(std::string_view address) {
    const auto refused = [&] { return fail(failure(fmt::format("adres okunamadı: {}", address), Failure::address)); };
    if (address.find('\0') != std::string_view::npos) return refused();
    Url url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK) return refused();
    char* host = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return refused();
    const std::string host_text(host);
    curl_free(host);
    if (is_reserved_invalid_host(host_text)) {
        return fail(failure(fmt::format("{} adı çözülemez", host_text), Failure::address));
    }
    return url;
}

}  // namespace

struct Client::Handle {
    CURL* curl = nullptr;
    char error_text[CURL_ERROR_SIZE] = {};
    ~Handle() { curl_easy_cleanup(curl); }
};

bool is_reserved_invalid_host(std::string_view host) {
    if (host.ends_with('.')) host.remove_suffix(1);
    constexpr std::string_view label = "invalid";
    if (host.size() < label.size()) return false;
    const std::string_view last = host.substr(host.size() - label.size());
    const bool named = std::ranges::equal(last, label, [](char a, char b) { return (a | 0x20) == b; });
    return named && (host.size() == label.size() || host[host.size() - label.size() - 1] == '.');
}

Result<Client> Client::create(const Agent& agent, Settings settings) {
    init_curl_once();
    auto handle = std::make_unique<Handle>();
    handle->curl = curl_easy_init();
    if (handle->curl == nullptr) return fail(failure("HTTPS istemcisi kurulamadı", Failure::transfer));
    CURL* c = handle->curl;
    const char* schemes = settings.schemes == Schemes::https_only ? "https" : "http,https";
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, schemes);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, max_redirects);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!agent.ca_bundle.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, agent.ca_bundle.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // every coding libcurl can decode
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.time_limit.count() * 1000));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // the time limit must not come by SIGALRM on a worker thread
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, handle->error_text);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    if (settings.buffer_size > 0) curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(settings.buffer_size));
    return Client(std::move(handle));
}

Client::Client(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Result<std::uint64_t> Client::get(std::string_view address, std::uint64_t cap, const BodySink& sink) {
    auto url = parse_address(address);
    if (!url) return fail(url.error());
    CURL* c = handle_->curl;
    Transfer transfer{.sink = sink, .cap = cap};
    handle_->error_text[0] = '\0';
    curl_easy_setopt(c, CURLOPT_CURLU, url->get());
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    const CURLcode done = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_CURLU, nullptr);
    if (transfer.sink_error) return fail(std::move(*transfer.sink_error));
    if (done == CURLE_OK || (done == CURLE_WRITE_ERROR && transfer.cap_reached)) return transfer.handed;
    if (done == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        return fail(failure(fmt::format("sunucu {} durumuyla yanıt verdi", status), Failure::status));
    }
    const std::string detail = handle_->error_text[0] != '\0' ? handle_->error_text : curl_easy_strerror(done);
    return fail(Error("istek başarısız", Error(detail)).with_kind(Failure::transfer));
}

Result<std::string> Client::get_text(std::string_view address, std::uint64_t cap) {
    std::string body;
    auto read = get(address, cap, [&](std::span<const std::uint8_t> piece) -> Result<void> {
        body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return {};
    });
    if (!read) return fail(read.error());
    return body;
}

}  // namespace norvale::https
