// The user's locale on Linux: the process environment, as the C library reads it.
#include <cstdlib>

#include "base/text.hpp"
#include "core/dil/dil.hpp"
#include "core/dil/yerel.hpp"

namespace norvale::dil {

std::string ortam_yereli(const char* lc_all, const char* lc_messages, const char* lang) {
    for (const char* deger : {lc_all, lc_messages, lang}) {
        if (deger != nullptr && *deger != '\0') return text::decode_lossy(std::string_view(deger));
    }
    return {};
}

std::string sistem_yereli() {
    return ortam_yereli(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace norvale::dil
