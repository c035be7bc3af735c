// norvale-server: the rendezvous server hosts register with and viewers
// find them through.
#include "server/program.hpp"

int main(int argc, char** argv) { return norvale::server::run_program(argc, argv); }
