#include "app/overlay/reader.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "base/text.hpp"

namespace norvale::overlay {
namespace {

// Lines from a descriptor, read in blocks.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line without its line feed (the last one may have none), or
    // nothing at the end of input or on a read error. Lines longer than
    // `max_line_bytes` are skipped whole.
    std::optional<std::string> next() {
        std::string line;
        bool overlong = false;
        while (true) {
            if (at_ == filled_ && !fill()) return at_end(line, overlong);
            const std::string_view left(block_.data() + at_, filled_ - at_);
            const auto feed = left.find('\n');
            const auto piece = left.substr(0, feed);
            at_ += piece.size();
            overlong = overlong || line.size() + piece.size() > max_line_bytes;
            if (!overlong) line += piece;
            if (feed == std::string_view::npos) continue;
            ++at_;
            if (!overlong) return line;
            line.clear();
            overlong = false;
        }
    }

private:
    bool fill() {
        at_ = filled_ = 0;
        while (true) {
            const ssize_t n = ::read(fd_, block_.data(), block_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            filled_ = static_cast<std::size_t>(n);
            return true;
        }
    }

    // A last line without a line feed still counts.
    static std::optional<std::string> at_end(std::string& line, bool overlong) {
        if (line.empty() || overlong) return std::nullopt;
        return std::move(line);
    }

    int fd_;
    std::array<char, 65536> block_{};
    std::size_t at_ = 0;
    std::size_t filled_ = 0;
};

}  // namespace

void read_state_lines(int fd, OverlayShared& shared, const std::function<void()>& repaint) {
    LineReader lines(fd);
    while (auto line = lines.next()) {
        if (!text::is_valid_utf8(*line)) break;
        auto durum = durum_from_line(*line);
        if (!durum) continue;
        {
            std::lock_guard hold(shared.lock);
            shared.durum = std::move(*durum);
        }
        repaint();
    }
    {
        std::lock_guard hold(shared.lock);
        shared.ended = true;
    }
    repaint();
}

}  // namespace norvale::overlay
