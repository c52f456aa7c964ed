// The buffer that holds a child's output: growth in place keeps every byte,
// and a refused growth is an error that names its cause. Built for Linux
// and, under Wine, for Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/byte_buffer.h"
#include "platform/growable_memory.h"

#ifndef _WIN32
#include <cerrno>
#include <system_error>
#endif

namespace {

using namespace std::string_view_literals;

// `count` bytes that differ from their neighbours and repeat only every 251
// bytes, so that a lost, doubled or moved chunk shows.
std::string Pattern(std::size_t count, std::size_t offset) {
  std::string period(251, '\0');
  for (std::size_t i = 0; i < period.size(); ++i) period[i] = static_cast<char>((offset + i) % 251);
  std::string bytes;
  bytes.reserve(count + period.size());
  while (bytes.size() < count) bytes += period;
  bytes.resize(count);
  return bytes;
}

TEST(ByteBuffer, GrowthAcrossManySizesKeepsEveryByte) {
  // Chunks at, below and above page and growth boundaries, then larger ones
  // that make it grow many times.
  const std::vector<std::size_t> chunks = {1,       7,       4095, 4096,    4097, 65535,
                                           65536,   65537,   100,  1 << 20, 3,    (1 << 20) + 5,
                                           3 << 20, 7 << 20, 1};
  frame::ByteBuffer buffer;
  std::string expected;
  for (std::size_t chunk : chunks) {
    const std::string bytes = Pattern(chunk, expected.size());
    buffer.Append(bytes);
    expected += bytes;
    ASSERT_EQ(buffer.size(), expected.size()) << "after a chunk of " << chunk;
    ASSERT_EQ(buffer, frame::ByteBuffer(expected)) << "after a chunk of " << chunk;
  }
}

// Reads straight into the buffer, as the runner makes them: each fills part
// of the room it was given, across the move from the heap to a mapping and
// past 2 MiB steps of populated memory, mixed with appends; every byte kept.
TEST(ByteBuffer, ReadsIntoTheRoomAtItsEndKeepEveryByte) {
  const std::vector<std::size_t> reads = {100,   3996,  1,     65536,    4096,
                                          65535, 40000, 65536, 1u << 20, (2u << 20) + 3};
  frame::ByteBuffer buffer;
  std::string expected;
  for (std::size_t wanted : reads) {
    const std::string bytes = Pattern(wanted, expected.size());
    std::size_t done = 0;
    while (done < bytes.size()) {
      const std::span<char> room = buffer.RoomAtEnd(65536);
      ASSERT_FALSE(room.empty());
      const std::size_t count = std::min(room.size(), bytes.size() - done);
      std::copy_n(bytes.data() + done, count, room.data());
      buffer.Extend(count);
      done += count;
    }
    expected += bytes;
    buffer.Append("x");
    expected += 'x';
    ASSERT_EQ(buffer, frame::ByteBuffer(expected)) << "after a read of " << wanted;
  }
}

// Short outputs are held on the heap and move to a mapping once they grow
// past a page: a buffer filled to exactly that size, moved, then grown by a
// byte, keeps them all.
TEST(ByteBuffer, AFullFirstPageMovedThenGrownKeepsEveryByte) {
  const std::string first = Pattern(4096, 0);
  frame::ByteBuffer buffer;
  buffer.Append(first.substr(0, 100));
  buffer.Append(first.substr(100));
  frame::ByteBuffer moved(std::move(buffer));
  ASSERT_EQ(moved, frame::ByteBuffer(first));
  moved.Append("x");
  EXPECT_EQ(moved, frame::ByteBuffer(first + "x"));
  frame::ByteBuffer assigned;
  assigned = std::move(moved);
  assigned.Append("y");
  EXPECT_EQ(assigned, frame::ByteBuffer(first + "xy"));
}

// What a failed EXPECT_EQ shows of a buffer: every byte, readable, up to a
// bound, so that a stream of megabytes gives a message of a few KiB.
TEST(ByteBuffer, PrintsAsALiteralWithTheMiddleOfALongOneLeftOut) {
  EXPECT_EQ(testing::PrintToString(frame::ByteBuffer(std::string_view("a\n\"\\\xff\0", 6))),
            R"(6 bytes: "a\n\"\\\xff\x00")");
  EXPECT_EQ(testing::PrintToString(frame::ByteBuffer("z")), R"(1 byte: "z")");
  const std::string half(512, 'y');
  EXPECT_EQ(testing::PrintToString(frame::ByteBuffer(std::string(3000, 'y'))),
            "3000 bytes: \"" + half + "\" [... 1976 bytes left out ...] \"" + half + "\"");
}

TEST(ByteBuffer, EmptyBufferReadsAsAnEmptyView) {
  frame::ByteBuffer buffer;
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer, "");
  EXPECT_EQ(buffer.find("x"), frame::ByteBuffer::npos);
  EXPECT_TRUE(buffer.starts_with(""));
  buffer.Append("");
  EXPECT_TRUE(buffer.view().empty());
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "");
}

TEST(ByteBuffer, ReadsLikeAStringView) {
  frame::ByteBuffer buffer("stdin:eof\nafter\0nul"sv);
  EXPECT_EQ(buffer.size(), 19u);
  EXPECT_EQ(buffer, "stdin:eof\nafter\0nul"sv);
  EXPECT_FALSE(buffer == "stdin:eof\nafter");
  EXPECT_EQ(buffer.find("after"), 10u);
  EXPECT_TRUE(buffer.starts_with("stdin:"));
  EXPECT_EQ(buffer.substr(6, 3), "eof");
  const std::string_view view = buffer;
  EXPECT_EQ(view.data(), buffer.data());
  std::ostringstream printed;
  printed << buffer;
  EXPECT_EQ(printed.str(), "stdin:eof\nafter\0nul"sv);
}

TEST(ByteBuffer, MoveHandsOverTheBytesWithoutACopy) {
  frame::ByteBuffer source(Pattern(100000, 0));
  const char* const storage = source.data();

  frame::ByteBuffer moved(std::move(source));
  EXPECT_EQ(moved.data(), storage);
  EXPECT_EQ(moved, frame::ByteBuffer(Pattern(100000, 0)));
  EXPECT_TRUE(source.empty());  // and reusable
  source.Append("again");
  EXPECT_EQ(source, "again");

  frame::ByteBuffer assigned("old bytes, released");
  assigned = std::move(moved);
  EXPECT_EQ(assigned.data(), storage);
  EXPECT_EQ(assigned, frame::ByteBuffer(Pattern(100000, 0)));
  EXPECT_TRUE(moved.empty());  // and reusable, for one byte as for many
  moved.Append("x");
  EXPECT_EQ(moved, "x");
}

TEST(ByteBuffer, LargeAppendArrivesWhole) {
  const std::string large = Pattern(48u << 20, 3);
  frame::ByteBuffer buffer("head");
  buffer.Append(large);
  buffer.Append("tail");
  ASSERT_EQ(buffer.size(), large.size() + 8);
  EXPECT_TRUE(buffer.starts_with("head"));
  EXPECT_EQ(frame::ByteBuffer(buffer.substr(4, large.size())), frame::ByteBuffer(large));
  EXPECT_EQ(buffer.substr(buffer.size() - 4), "tail");
}

// More than any address space holds, so the system must refuse it.
constexpr std::size_t kImpossible = SIZE_MAX / 2;

std::string GrowthError(platform::GrowableMemory& memory, std::size_t capacity) {
  try {
    memory.GrowTo(capacity);
  } catch (const base::MemoryError& error) {
    return error.what();
  }
  return "<no error>";
}

TEST(GrowableMemory, RefusedGrowthNamesTheSizeAndTheCauseAndKeepsTheBytes) {
  platform::GrowableMemory fresh;
  const std::string first = GrowthError(fresh, kImpossible);
  EXPECT_EQ(fresh.data(), nullptr);
  EXPECT_EQ(fresh.capacity(), 0u);

  platform::GrowableMemory held;
  held.GrowTo(4096);
  const std::string bytes = Pattern(held.capacity(), 0);
  std::copy(bytes.begin(), bytes.end(), held.data());
  const std::string later = GrowthError(held, kImpossible);
  ASSERT_GE(held.capacity(), bytes.size());
  EXPECT_EQ(frame::ByteBuffer({held.data(), bytes.size()}), frame::ByteBuffer(bytes));

#ifdef _WIN32
  // The first growth reserves the address space: the system refuses that.
  EXPECT_TRUE(
      first.starts_with("cannot reserve " + std::to_string(kImpossible + 1) + " bytes of memory: "))
      << first;
  EXPECT_GT(first.size(), first.find(": ") + 2) << "no cause given: " << first;
  EXPECT_TRUE(later.starts_with("cannot commit ")) << later;
#else
  const std::string message =
      "cannot map " + std::to_string(kImpossible + 1) + " bytes of memory: ";
  EXPECT_EQ(first, message + std::system_category().message(ENOMEM));
  // Linux refuses to move a mapping past the end of the address space as an
  // invalid argument.
  EXPECT_TRUE(later == message + std::system_category().message(ENOMEM) ||
              later == message + std::system_category().message(EINVAL))
      << later;
#endif
}

}  // namespace
