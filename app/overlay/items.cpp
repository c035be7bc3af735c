#include "app/overlay/items.hpp"

namespace norvale::overlay {

Result<std::vector<Item>> items_from_json(const json::Value& items, std::string_view line) {
    return json::decode_value<std::vector<Item>>(items, line);
}

}  // namespace norvale::overlay
