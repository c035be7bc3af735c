// Opening a web address in the user's browser: the announcement banner's
// links and the main window's others.
#pragma once

#include <string_view>

namespace norvale::platform {

// Opens `address` in the user's default browser when it begins exactly
// with "https://" or "http://"; any other text does nothing. The address
// reaches the opener as one argument, never through a shell. Does not wait
// for the browser; an opener that cannot start is not reported.
void open_link(std::string_view address);

}  // namespace norvale::platform
