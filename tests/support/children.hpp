// Test support: running one piece of a test in several processes at once.
#pragma once

#include <functional>

namespace norvale::testing {

// Forks `count` children that run `body(index)` at the same time, each exiting
// with what its body returns, and waits for all of them. A child that exits
// with another code than 0, or dies, is reported as a test failure.
void run_in_children(int count, const std::function<int(int index)>& body);

}  // namespace norvale::testing
