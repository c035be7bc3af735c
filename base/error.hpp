// Errors as values: every fallible operation returns Result<T>, an expected
// value or an Error with a human-readable text and an optional cause chain.
//
// The text is for people; code decides on kinds. A kind is a value of a
// small `enum class` that the producing module declares beside its fallible
// functions (`rendezvous::ServerRefusal`, `viewer::ConnectStage`, …) and
// puts on the error it returns with `with_kind`. Each link of a chain holds
// at most one kind per enum type, and `kind<E>()` gives the first one of
// type E from this error through its causes, so a kind survives `wrap` the
// way `os_code()` does. No decision compares an error's (translated) text:
// every fallible public function names the kinds its errors may carry, and
// new code uses kinds from its first day.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

    // This error with `kind` on its own link, replacing a kind of the same
    // enum type there; the text stays as it is.
    template <class E>
        requires std::is_enum_v<E>
    Error with_kind(E kind) && {
        set_kind(type_of<E>(), static_cast<std::int64_t>(kind));
        return std::move(*this);
    }
    template <class E>
        requires std::is_enum_v<E>
    Error with_kind(E kind) const& {
        return Error(*this).with_kind(kind);
    }
    // The first kind of type E on this error or its causes.
    template <class E>
        requires std::is_enum_v<E>
    std::optional<E> kind() const noexcept {
        const auto value = find_kind(type_of<E>());
        return value ? std::optional<E>(static_cast<E>(*value)) : std::nullopt;
    }
    template <class E>
        requires std::is_enum_v<E>
    bool is(E kind) const noexcept {
        return this->kind<E>() == kind;
    }

private:
    // One address per enum type names the type without RTTI.
    using KindType = const void*;
    template <class E>
    static KindType type_of() noexcept {
        static constexpr char tag = 0;
        return &tag;
    }
    struct TaggedKind {
        KindType type;
        std::int64_t value;
    };
    void set_kind(KindType type, std::int64_t value);
    std::optional<std::int64_t> find_kind(KindType type) const noexcept;

    std::string text_;
    std::shared_ptr<const Error> cause_;
    std::optional<int> os_code_;
    std::vector<TaggedKind> kinds_;
};

template <class T = void>
using Result = std::expected<T, Error>;

// `return fail("...");` inside a function returning Result<T>.
inline std::unexpected<Error> fail(std::string text) { return std::unexpected<Error>(Error(std::move(text))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace norvale
