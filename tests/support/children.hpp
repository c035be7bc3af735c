// Test support: running one piece of a test in several processes at once,
// and a process that may start no more threads.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace norvale::testing {

// Forks `count` children that run `body(index)` at the same time, each exiting
// with what its body returns, and waits for all of them. A child that exits
// with another code than 0, or dies, is reported as a test failure.
void run_in_children(int count, const std::function<int(int index)>& body);

// From now on the system refuses this process every new thread and child:
// its limit of processes becomes 0, after it gives up root for "nobody"
// (the limit does not bind root). For forked children only; false when it
// cannot be done.
bool refuse_new_threads();

// The processes whose parent is `parent` now (a process that ends while
// they are read is left out), and the arguments a process was started with.
std::vector<pid_t> child_processes(pid_t parent);
std::vector<std::string> process_arguments(pid_t pid);

}  // namespace norvale::testing
