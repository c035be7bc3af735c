// The norvale executable: every process of the program starts here.
#include "app/shell/startup.hpp"

int main(int argc, char** argv) { return norvale::app::run_program(argc, argv); }
