#include "quic/fuzz/world.hpp"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "quic/detail/core.hpp"
#include "quic/tests/certificate.hpp"

namespace norvale::quic::fuzz {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

constexpr std::string_view alpn = "norvale-fuzz/1";

// Small enough that a few Initials in one input reach each of them.
AdmissionLimits limits() {
    AdmissionLimits l;
    l.max_connections = 5;
    l.max_connections_per_address = 4;
    l.max_handshakes = 4;
    l.max_handshakes_per_address = 3;
    l.retry_threshold = 2;
    l.max_accept_queue = 2;
    return l;
}

// splitmix64: a fixed sequence, not a secret one.
std::uint64_t sequence_state = 0;

std::uint64_t next_random() {
    std::uint64_t z = (sequence_state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

void restart_randomness() { sequence_state = 0; }

const char* sequence_name() { return "norvale-fuzz"; }
std::uint32_t sequence_random() { return static_cast<std::uint32_t>(next_random()); }
void sequence_stir() {}
void sequence_buf(void* out, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(next_random());
}
int sequence_close() { return 0; }

randombytes_implementation repeatable{sequence_name, sequence_random, sequence_stir,
                                      nullptr,       sequence_buf,    sequence_close};

asio::io_context& context() {
    static asio::io_context io;
    return io;
}

// Made once, before any World starts the randomness over.
const std::shared_ptr<const ServerConfig>& server_config() {
    static const std::shared_ptr<const ServerConfig> config = [] {
        auto certificate = test::make_certificate();
        if (!certificate) std::abort();
        auto made = ServerConfig::create(certificate->certificate_der, certificate->private_key_der, std::string(alpn),
                                         {}, limits());
        if (!made) std::abort();
        return *made;
    }();
    return config;
}

udp::socket loopback_socket() {
    udp::socket socket(context(), udp::v4());
    socket.bind({asio::ip::make_address_v4("127.0.0.1"), 0});
    socket.non_blocking(true);
    return socket;
}

// Runs `work` as one turn on `core`'s strand, and what it leaves due.
template <class Work>
void run_on(const std::shared_ptr<detail::EndpointCore>& core, Work work) {
    asio::post(core->strand, [&core, &work] {
        auto turn = core->open_turn();
        work();
    });
    context().restart();
    context().poll();
}

// The IDs `core` routes, in a fixed order.
std::vector<std::string> routed_ids(const detail::EndpointCore& core) {
    std::vector<std::string> ids;
    for (const auto& [id, conn] : core.by_cid) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Puts `id` where a packet header carries its destination ID, where the
// datagram has room for it.
void overwrite_destination(Bytes& datagram, const std::string& id) {
    if (datagram.empty()) return;
    const bool long_header = datagram[0] & 0x80;
    const std::size_t at = long_header ? 6 : 1;
    if (datagram.size() < at + id.size()) return;
    if (long_header) datagram[5] = static_cast<std::uint8_t>(id.size());
    std::copy(id.begin(), id.end(), datagram.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

udp::endpoint source(std::size_t index) {
    static const udp::endpoint sources[source_count] = {
        {asio::ip::make_address_v4("127.77.0.1"), 4433},
        {asio::ip::make_address_v4("127.77.0.2"), 5000},
        {asio::ip::make_address_v4("127.77.0.2"), 5001},
        {asio::ip::make_address_v4("127.77.0.3"), 6000},
    };
    return sources[index % source_count];
}

std::vector<Record> parse(std::span<const std::uint8_t> input) {
    std::vector<Record> records;
    while (input.size() >= 3) {
        const std::uint8_t control = input[0];
        const std::size_t length = std::min<std::size_t>((std::size_t{input[1]} << 8) | input[2], input.size() - 3);
        Record record;
        record.target = (control & 1) ? Target::client : Target::server;
        record.source = static_cast<std::uint8_t>((control >> 1) & 3);
        if (control & 8) record.route = static_cast<std::uint8_t>(control >> 4);
        record.datagram.assign(input.begin() + 3, input.begin() + 3 + static_cast<std::ptrdiff_t>(length));
        records.push_back(std::move(record));
        input = input.subspan(3 + length);
    }
    return records;
}

Bytes encode(std::span<const Record> records) {
    Bytes out;
    for (const auto& record : records) {
        std::uint8_t control =
            static_cast<std::uint8_t>(record.target) | static_cast<std::uint8_t>((record.source & 3) << 1);
        if (record.route) control = static_cast<std::uint8_t>(control | 8 | (*record.route << 4));
        const std::size_t length = std::min<std::size_t>(record.datagram.size(), 0xffff);
        out.push_back(control);
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(length));
        out.insert(out.end(), record.datagram.begin(), record.datagram.begin() + static_cast<std::ptrdiff_t>(length));
    }
    return out;
}

void use_repeatable_randomness() {
    if (randombytes_set_implementation(&repeatable) != 0 || sodium_init() < 0) std::abort();
}

World::World() {
    const auto& config = server_config();
    restart_randomness();
    server_ = std::make_shared<detail::EndpointCore>(loopback_socket(), config);
    client_ = std::make_shared<detail::EndpointCore>(loopback_socket(), nullptr);
    ClientConfig client_config;
    client_config.alpn = std::string(alpn);
    run_on(client_, [&] {
        auto opened = client_->open_client(client_config, source(0), "norvale-fuzz");
        if (!opened) std::abort();
        connection_ = *opened;
    });
}

World::~World() {
    for (const auto& core : {server_, client_}) run_on(core, [&] { core->shutdown(0, {}); });
    const std::weak_ptr<detail::EndpointCore> server = std::exchange(server_, nullptr);
    const std::weak_ptr<detail::EndpointCore> client = std::exchange(client_, nullptr);
    connection_.reset();
    // Closed connections leave their endpoint once their closing period is
    // over, on timers of their own; the endpoint goes with the last one.
    while (!server.expired() || !client.expired()) {
        context().restart();
        context().run_one_for(std::chrono::milliseconds(100));
    }
}

void World::deliver(const Record& record) {
    const auto& core = record.target == Target::server ? server_ : client_;
    Bytes datagram = record.datagram;
    if (record.route) {
        const auto ids = routed_ids(*core);
        if (!ids.empty()) overwrite_destination(datagram, ids[*record.route % ids.size()]);
    }
    run_on(core, [&] {
        core->on_datagram(source(record.source), datagram);
        core->deliver_received();
    });
}

void World::poll() {
    context().restart();
    context().poll();
}

bool World::client_connected() const { return connection_->handshake_done; }

void World::check_limits() const {
    const auto stats = server_->stats();
    const auto l = limits();
    if (stats.connections > l.max_connections || stats.handshaking > l.max_handshakes ||
        stats.queued > l.max_accept_queue) {
        std::abort();
    }
}

}  // namespace norvale::quic::fuzz
