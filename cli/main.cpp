// The lumetra executable: hands its arguments and the process streams to the
// command line library.
#include <iostream>

#include "commands.h"

int main(int argc, char** argv) {
  // Binary-safe, buffered standard streams; nothing else uses C stdio here.
  std::ios::sync_with_stdio(false);
  return lumetra::cli::lumetra_main(argc, argv, std::cin, std::cout, std::cerr);
}
