#include "case_table.h"
#include "harness/run_main.h"

int main(int argc, char** argv) { return harness::RunMain(kCases, argc, argv); }
