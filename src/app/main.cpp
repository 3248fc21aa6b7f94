// tev: search and replace by replacement lists.
#include "app/run_main.h"
#include "ui/messages.h"

int main(int argc, char** argv) { tev::EndProgram(tev::RunMain(argc, argv)); }
