// Errors as values: every fallible operation returns Result<T>, an expected
// value or an Error with a human-readable text and an optional cause chain.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace norvale {

class Error {
public:
    explicit Error(std::string text);
    Error(std::string text, Error cause);

    // An error from an OS error code: the code's own text (strerror's, read
    // thread-safely) stands where the template's first "{}" is, or is
    // appended after ": " when the template has none. The code is kept for
    // callers that test it. Safe from any thread.
    static Error from_os(int code, std::string_view text_template);
    // Same, from the current errno.
    static Error from_errno(std::string_view text_template);

    // This error's own text, without its causes.
    const std::string& text() const noexcept { return text_; }
    // The own text followed by each cause's text, joined by ": ".
    std::string full_text() const;
    const Error* cause() const noexcept { return cause_.get(); }
    // The OS error code of this error or the first cause that has one.
    std::optional<int> os_code() const noexcept;

    // This error wrapped as the cause of a new one with the given text.
    Error wrap(std::string text) const&;

private:
    std::string text_;
    std::shared_ptr<const Error> cause_;
    std::optional<int> os_code_;
};

template <class T = void>
using Result = std::expected<T, Error>;

// `return fail("...");` inside a function returning Result<T>.
inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected<Error>(Error(std::move(text)));
}
inline std::unexpected<Error> fail(Error error) {
    return std::unexpected<Error>(std::move(error));
}

}  // namespace norvale
