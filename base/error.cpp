#include "base/error.hpp"

#include <cerrno>
#include <cstring>
#include <string>

namespace norvale {
namespace {

// strerror_r comes in two forms: the GNU one (g++ defines _GNU_SOURCE) returns
// the text, which may or may not be in the buffer; the XSI one fills the
// buffer and returns 0. Overloading on the result accepts either.
[[maybe_unused]] std::string strerror_text(const char* gnu_text, const char*, int) { return gnu_text; }
[[maybe_unused]] std::string strerror_text(int xsi_status, const char* buffer, int code) {
    return xsi_status == 0 ? std::string(buffer) : "Unknown error " + std::to_string(code);
}

// The OS's text for `code`; strerror_r keeps it thread-safe.
std::string os_error_text(int code) {
    char buffer[256] = {};
    return strerror_text(::strerror_r(code, buffer, sizeof buffer), buffer, code);
}

}  // namespace

Error::Error(std::string text) : text_(std::move(text)) {}

Error::Error(std::string text, Error cause)
    : text_(std::move(text)), cause_(std::make_shared<const Error>(std::move(cause))) {}

Error Error::from_os(int code, std::string_view text_template) {
    const std::string os_text = os_error_text(code);
    std::string text(text_template);
    if (auto at = text.find("{}"); at != std::string::npos) {
        text.replace(at, 2, os_text);
    } else if (text.empty()) {
        text = os_text;
    } else {
        text += ": " + os_text;
    }
    Error error(std::move(text));
    error.os_code_ = code;
    return error;
}

Error Error::from_errno(std::string_view text_template) { return from_os(errno, text_template); }

std::string Error::full_text() const {
    std::string out = text_;
    for (const Error* c = cause(); c != nullptr; c = c->cause()) {
        out += ": ";
        out += c->text_;
    }
    return out;
}

std::optional<int> Error::os_code() const noexcept {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
        if (e->os_code_) return e->os_code_;
    }
    return std::nullopt;
}

Error Error::wrap(std::string text) const& { return Error(std::move(text), *this); }

void Error::set_kind(KindType type, std::int64_t value) {
    for (TaggedKind& held : kinds_) {
        if (held.type == type) {
            held.value = value;
            return;
        }
    }
    kinds_.push_back({type, value});
}

std::optional<std::int64_t> Error::find_kind(KindType type) const noexcept {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
        for (const TaggedKind& held : e->kinds_) {
            if (held.type == type) return held.value;
        }
    }
    return std::nullopt;
}

}  // namespace norvale
