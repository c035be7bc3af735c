#include "app/ads/feed.hpp"

namespace norvale::ads {

Result<Feed> read_feed(std::string_view text) { return json::read<Feed>(text, json::shell_max_depth); }

}  // namespace norvale::ads
