// Writes the golden encodings of each message family as the seed corpora of
// the decoder fuzzers: one file per encoding in <directory>/<family>/.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "proto/tests/golden.hpp"

namespace {

template <class T>
bool write_family(const std::filesystem::path& directory, const char* family,
                  const std::vector<norvale::proto::golden::Golden<T>>& goldens) {
    const std::filesystem::path folder = directory / family;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    int index = 0;
    for (const auto& g : goldens) {
        std::ofstream out(folder / (std::to_string(index++) + ".bin"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(g.bytes.data()), static_cast<std::streamsize>(g.bytes.size()));
        if (!out) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    namespace golden = norvale::proto::golden;
    const std::filesystem::path directory = argv[1];
    const bool written = write_family(directory, "viewer_msg", golden::viewer_msgs()) &&
                         write_family(directory, "host_msg", golden::host_msgs()) &&
                         write_family(directory, "client_msg", golden::client_msgs()) &&
                         write_family(directory, "server_msg", golden::server_msgs()) &&
                         write_family(directory, "clipboard_file_list", golden::clipboard_file_lists()) &&
                         write_family(directory, "device_proof", golden::device_proofs()) &&
                         write_family(directory, "belge_icerigi", golden::belge_icerikleri());
    if (!written) {
        std::fprintf(stderr, "cannot write the seed corpora under %s\n", argv[1]);
        return 1;
    }
    return 0;
}
