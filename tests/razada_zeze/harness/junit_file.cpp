#include "harness/junit_file.h"

#include <filesystem>
#include <stdexcept>

#include "harness/usage_error.h"

namespace harness {

JunitFile JunitFile::Create(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) {
      throw UsageError("cannot create the directory of the JUnit report " + path + ": " +
                       error.message());
    }
  }
  try {
    base::OutputFile file = base::OutputFile::Create(path);
    // Only a regular file can be written out of order: the head last, at
    // the top. A path that cannot be examined is written the safe way.
    std::error_code error;
    const bool seekable =
        std::filesystem::status(path, error).type() == std::filesystem::file_type::regular;
    return JunitFile(path, std::move(file), seekable);
  } catch (const std::system_error& error) {
    throw UsageError("cannot create the JUnit report " + path + ": " + error.code().message());
  }
}

void JunitFile::Begin(std::size_t head_capacity) {
  head_capacity_ = head_capacity;
  if (seekable_) Append(std::string(head_capacity, ' '));
}

void JunitFile::Append(std::string_view element) {
  if (!seekable_) {
    held_ += element;
    return;
  }
  if (failure_) return;
  try {
    file_.Write(element);
  } catch (const std::system_error& error) {
    failure_ = error.code();
  }
}

void JunitFile::Finish(std::string_view head, std::string_view tail) {
  try {
    if (!seekable_) {
      file_.Write(head);
      file_.Write(held_);
      file_.Write(tail);
      file_.Close();
      return;
    }
    if (failure_) {
      // The first failure is the one to report, not what closing adds to it.
      try {
        file_.Close();
      } catch (const std::system_error&) {
      }
      ThrowWriteError(failure_.message());
    }
    if (head.size() > head_capacity_) ThrowWriteError("the head outgrew the room kept for it");
    file_.Write(tail);
    // The room left is whitespace between the start tag of <testsuite> and
    // the first <testcase>, on a line of its own.
    std::string top(head);
    if (top.size() < head_capacity_) {
      top.append(head_capacity_ - top.size() - 1, ' ');
      top += '\n';
    }
    file_.WriteAtStart(top);
    file_.Close();
  } catch (const std::system_error& error) {
    ThrowWriteError(error.code().message());
  }
}

void JunitFile::ThrowWriteError(std::string_view cause) const {
  throw std::runtime_error("could not write the JUnit report to " + path_ + ": " +
                           std::string(cause));
}

}  // namespace harness
