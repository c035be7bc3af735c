// One callable made of several lambdas, for std::visit over a variant.
#pragma once

namespace norvale {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
// Spelled out for the compilers (clang before 17) that deduce no aggregate's
// template arguments by themselves.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace norvale
