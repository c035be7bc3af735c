// Writes the seeds of the datagram fuzzer into the folder given: a real
// handshake between the World's client and server, each datagram taken from
// the loopback address it was sent to and handed to the other side. The
// client's Initial, the server's first flight and the short-header packets
// of the live connection get past the first checks; in a fuzzer run the
// repeating randomness gives the client the same IDs and Initial keys.
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "quic/fuzz/world.hpp"

namespace {

namespace asio = boost::asio;
using namespace norvale::quic::fuzz;
using udp = asio::ip::udp;

// The datagrams waiting on `socket`.
std::vector<Bytes> drain(udp::socket& socket) {
    std::vector<Bytes> datagrams;
    Bytes buffer(65536);
    boost::system::error_code ec;
    for (;;) {
        const std::size_t n = socket.receive(asio::buffer(buffer), 0, ec);
        if (ec) return datagrams;
        datagrams.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
}

bool short_header(const Bytes& datagram) { return !datagram.empty() && !(datagram[0] & 0x80); }

const Record* first_short_header(const std::vector<Record>& records) {
    for (const auto& record : records) {
        if (short_header(record.datagram)) return &record;
    }
    return nullptr;
}

void write_seed(const std::filesystem::path& folder, const std::string& name, const std::vector<Record>& records) {
    const Bytes bytes = encode(records);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    use_repeatable_randomness();

    // Where the client sends, and where the server answers the client the
    // World delivers from source 1.
    asio::io_context io;
    udp::socket to_server_side(io, source(0));
    udp::socket to_client_side(io, source(1));
    to_server_side.non_blocking(true);
    to_client_side.non_blocking(true);

    std::vector<Record> to_server;
    std::vector<Record> to_client;
    World world;
    // A handshake takes milliseconds; the bound only ends a run that can
    // never finish, and is wide for a sanitized build on a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(world.client_connected() && first_short_header(to_server) && first_short_header(to_client))) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "the handshake did not finish\n");
            return 1;
        }
        for (auto& datagram : drain(to_server_side)) {
            to_server.push_back({Target::server, 1, std::nullopt, std::move(datagram)});
            world.deliver(to_server.back());
        }
        for (auto& datagram : drain(to_client_side)) {
            to_client.push_back({Target::client, 0, std::nullopt, std::move(datagram)});
            world.deliver(to_client.back());
        }
        world.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    Record routed_to_server = *first_short_header(to_server);
    routed_to_server.route = 0;
    Record routed_to_client = *first_short_header(to_client);
    routed_to_client.route = 0;
    write_seed(folder, "client-initial", {to_server.front()});
    write_seed(folder, "client-flights", to_server);
    write_seed(folder, "server-flights", to_client);
    write_seed(folder, "short-header-to-server", {to_server.front(), routed_to_server});
    write_seed(folder, "short-header-to-client", {routed_to_client});
    write_seed(folder, "empty", {{Target::server, 0, std::nullopt, {}}, {Target::client, 0, std::nullopt, {}}});
    return 0;
}
