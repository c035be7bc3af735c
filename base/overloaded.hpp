// One callable made of several lambdas, for std::visit over a variant.
#pragma once

namespace norvale {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

}  // namespace norvale
