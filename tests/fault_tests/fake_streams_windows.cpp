// The fake writes its bytes unchanged, as deze does: without this, the C
// runtime would turn each line feed into a carriage return and a line feed,
// and every output the suite compares would differ from the golden one. Set
// up before main, so that the fake's logic needs no platform code for it.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

bool UseBinaryStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return true;
}

const bool binary_standard_streams = UseBinaryStandardStreams();

}  // namespace
