// deze: command-line tools for agents; `deze live --help` lists them.
#include "deze.h"

int main(int argc, char** argv) { return static_cast<int>(deze::RunDeze(argc, argv)); }
