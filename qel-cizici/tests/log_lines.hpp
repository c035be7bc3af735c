// Test support: every log line of this test process as "level target:
// message" ("warn qel_cizici::secim: …"), recorded from the first use on.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "base/log.hpp"

namespace qel_cizici::testing {

class LogLines : public norvale::log::Backend {
public:
    bool accepts(norvale::log::Level, std::string_view) const override { return true; }
    void write(norvale::log::Level level, std::string_view line) override {
        static constexpr std::array<std::string_view, 6> names{"off", "error", "warn", "info", "debug", "trace"};
        const std::lock_guard lock(mutex_);
        text_ += std::string(names.at(static_cast<std::size_t>(level))) + " " + std::string(line) + "\n";
    }
    void flush() override {}
    // Everything since the last call.
    std::string take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(text_, {});
    }

private:
    std::mutex mutex_;
    std::string text_;
};

// The recorder, installed on first use; nothing else may have chosen a
// destination before.
inline LogLines& log_lines() {
    static const std::shared_ptr<LogLines> lines = [] {
        auto made = std::make_shared<LogLines>();
        norvale::log::set_filter(norvale::log::Filter::parse("trace"));
        EXPECT_TRUE(norvale::log::install_backend_if_none([&] { return made; }));
        return made;
    }();
    return *lines;
}

}  // namespace qel_cizici::testing
