#include "app/test_connect.hpp"

#include "app/console.hpp"

namespace norvale::app {

void run_test_connect(std::unique_ptr<rt::Runtime>, config::Config, std::string, std::optional<std::string>,
                      std::uint64_t, std::vector<std::string>) {
    print_line("--test-connect is not built yet");
}

}  // namespace norvale::app
