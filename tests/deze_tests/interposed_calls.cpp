/*
 * Guard objects set file-wide state when built and clear it when destroyed, and the wrappers
 * consult it before passing a call on. Destruction resets the state instead of restoring an
 * earlier value, so nested guards of one kind would cancel each other.
 */
#include "interposed_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <utility>

namespace deze_tests {
namespace {

std::function<void()> before_directory_read;
int names_taken = 0;
bool reads_short = false;

}  // namespace

DirectoryReads::DirectoryReads(std::function<void()> before_each_read) {
  before_directory_read = std::move(before_each_read);
}
DirectoryReads::~DirectoryReads() { before_directory_read = nullptr; }

TakenNames::TakenNames(int count) { names_taken = count; }
TakenNames::~TakenNames() { names_taken = 0; }

ShortReads::ShortReads() { reads_short = true; }
ShortReads::~ShortReads() { reads_short = false; }

}  // namespace deze_tests

// The link (-Wl,--wrap=NAME) sends the library's calls of NAME here, and
// __real_NAME to the C library's.
extern "C" {

DIR* __real_fdopendir(int fd);
int __real_openat(int directory, const char* path, int flags, ...);
ssize_t __real_read(int fd, void* buffer, size_t count);

DIR* __wrap_fdopendir(int fd) {
  if (deze_tests::before_directory_read) deze_tests::before_directory_read();
  return __real_fdopendir(fd);
}

int __wrap_openat(int directory, const char* path, int flags, ...) {
  mode_t mode = 0;
  // O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared: a plain directory open
  // passes no mode to fetch.
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    std::va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  // With names_taken at 2, two exclusive creations fail and the third goes through.
  if (deze_tests::names_taken > 0 && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
    --deze_tests::names_taken;
    errno = EEXIST;
    return -1;
  }
  return __real_openat(directory, path, flags, mode);
}

ssize_t __wrap_read(int fd, void* buffer, size_t count) {
  // A count of 4096 becomes 1, while 0 stays 0.
  return __real_read(fd, buffer, deze_tests::reads_short && count > 1 ? 1 : count);
}

}  // extern "C"
