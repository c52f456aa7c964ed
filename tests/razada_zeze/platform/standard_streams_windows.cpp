// The suite's reports are UTF-8 text with bare line feeds, as on every other
// platform: its standard streams pass bytes unchanged, and a console shows
// them as UTF-8 while the suite runs. Set up before main, so that the
// harness needs no platform code for it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

UINT console_code_page_before = 0;

void RestoreConsoleCodePage() { SetConsoleOutputCP(console_code_page_before); }

bool SetUpStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The console's code page outlives the suite, so it is given back at exit.
  // Zero: no console.
  console_code_page_before = GetConsoleOutputCP();
  if (console_code_page_before != 0 && console_code_page_before != CP_UTF8 &&
      SetConsoleOutputCP(CP_UTF8)) {
    std::atexit(RestoreConsoleCodePage);
  }
  return true;
}

const bool standard_streams_set_up = SetUpStandardStreams();

}  // namespace
