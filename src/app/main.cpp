// tev: search and replace by replacement lists.
#include "app/run_main.h"

int main(int argc, char** argv) { tev::RunMain(argc, argv); }
