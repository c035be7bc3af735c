#include "app/update/manifest.hpp"

namespace norvale::update {
namespace {

struct OfferedVersion {
    std::string surum;

    static constexpr json::Rules json_rules{.name = "Surum", .absent_allowed = false};
    static auto json_fields() { return std::tuple{json::field("surum", &OfferedVersion::surum)}; }
};

}  // namespace

Result<std::string> read_offered_version(std::string_view body) {
    auto read = json::read<OfferedVersion>(body, json::shell_max_depth);
    if (!read) return fail(read.error());
    return std::move(read->surum);
}

Result<Surum> read_manifest(std::string_view body) { return json::read<Surum>(body, json::shell_max_depth); }

}  // namespace norvale::update
