// A child that floods both output streams: <MiB> MiB of UTF-8 text to
// standard output and as much to standard error, in alternating 64 KiB
// chunks. The text is typical (mostly ASCII lines, one with multi-byte
// characters in sixteen) or dense (multi-byte characters on every line).
// Standard error ends with the end marker, which the drainers search for.
//
//   bench_stream_writer [MiB [typical|dense]]   (default 256 typical)
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "stream_text.h"

namespace {

constexpr std::size_t kChunk = 64 * 1024;
static_assert(kChunk % bench::kLineSize == 0);

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      std::fprintf(stderr, "write to fd %d: %s\n", fd, std::strerror(errno));
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

// kChunk bytes of whole lines, `ascii_run` ASCII lines before each
// multi-byte one; with `last` the final line is the end marker.
std::string Chunk(int ascii_run, bool last) {
  std::string chunk;
  for (int line = 0; chunk.size() < kChunk; ++line) {
    chunk += line % (ascii_run + 1) == ascii_run ? bench::kMultiByteLine : bench::kAsciiLine;
  }
  if (last) chunk.replace(kChunk - bench::kLineSize, bench::kLineSize, bench::kEndMarker);
  return chunk;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  const std::string_view kind = argc > 2 ? argv[2] : "typical";
  if (mib == 0 || (kind != "typical" && kind != "dense")) {
    std::fprintf(stderr, "usage: %s [MiB [typical|dense]]\n", argv[0]);
    return 2;
  }
  const int ascii_run = kind == "dense" ? bench::kDenseAsciiRun : bench::kTypicalAsciiRun;
  const std::size_t chunks = mib * 1024 * 1024 / kChunk;
  const std::string chunk = Chunk(ascii_run, false);
  const std::string last_chunk = Chunk(ascii_run, true);
  for (std::size_t i = 0; i < chunks; ++i) {
    const std::string& text = i + 1 == chunks ? last_chunk : chunk;
    if (!WriteAll(STDOUT_FILENO, text) || !WriteAll(STDERR_FILENO, text)) return 1;
  }
  return 0;
}
