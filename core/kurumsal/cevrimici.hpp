// Which of the given devices the institution server sees online.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "quic/connection.hpp"

namespace norvale::kurum {

// The targets of `cihazlar` that the server reports online, asked in one
// `kurum_istegi` with the trimmed `server_key` (none when blank). An empty
// list is answered at once, without a connection. Any reply but the online
// list fails with "beklenmeyen sunucu yanıtı"; the exchange's errors pass
// through.
quic::Task<Result<std::vector<std::string>>> cevrimici_cihazlar(config::Config settings,
                                                                std::vector<std::string> cihazlar);

}  // namespace norvale::kurum
