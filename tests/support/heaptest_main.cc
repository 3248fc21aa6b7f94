// tev with a small heap: tev_heaptest CAPACITY [arguments of tev].
#include <cstdlib>

#include "console/heap.h"
#include "driver/run_main.h"

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  tev::heap::SetCapacity(std::strtoul(argv[1], nullptr, 10));
  argv[1] = argv[0];
  tev::RunMain(argc - 1, argv + 1);
}
