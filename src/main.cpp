#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "app.hpp"

int main(int argc, char** argv) {
  int status = vask::run(argc, argv);
  // Output tasks, probes and the supervisor thread may still be running; ending here without
  // destroying the application or static objects keeps them from touching freed state.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(status);
}
