#include "harness/junit_file.h"

#include <filesystem>
#include <stdexcept>

#include "harness/usage_error.h"
#include "platform/report_file.h"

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
  platform::ReportFile opened;
  try {
    opened = platform::OpenReportFile(path);
  } catch (const platform::ReportFileError& error) {
    throw UsageError("cannot create the JUnit report " + path + ": " + error.what());
  }
  // Two runs writing one file would leave a mix of both.
  if (opened.file == nullptr) throw UsageError("another run is writing " + path);
  return JunitFile(path, base::OutputFile::Adopt(opened.file), opened.seekable);
}

void JunitFile::Begin(std::string_view head, std::size_t head_capacity, std::string_view tail) {
  head_capacity_ = head_capacity;
  tail_ = tail;
  if (!seekable_) return;
  tail_offset_ = head_capacity_;
  try {
    file_.WriteAt(0, Padded(head) + tail_);
  } catch (const std::system_error& error) {
    failure_ = error.code();
  }
}

void JunitFile::Append(std::string_view elements, std::string_view head) {
  if (!seekable_) {
    held_ += elements;
    return;
  }
  if (failure_) return;
  try {
    // One write each: a reader, or a kill, finds the file before or after it.
    if (!elements.empty()) {
      file_.WriteAt(tail_offset_, std::string(elements) + tail_);
      tail_offset_ += elements.size();
    }
    WriteHead(head);
  } catch (const std::system_error& error) {
    failure_ = error.code();
  }
}

void JunitFile::Finish(std::string_view head) {
  try {
    if (!seekable_) {
      file_.Write(std::string(head) + held_ + tail_);
      file_.Close();
      return;
    }
    if (!failure_) {
      try {
        WriteHead(head);
      } catch (const std::system_error& error) {
        failure_ = error.code();
      }
    }
    if (failure_) {
      // The first failure is the one to report, not what closing adds to it.
      try {
        file_.Close();
      } catch (const std::system_error&) {
      }
      ThrowWriteError(failure_.message());
    }
    file_.Close();
  } catch (const std::system_error& error) {
    ThrowWriteError(error.code().message());
  }
}

std::string JunitFile::Padded(std::string_view head) const {
  // The room left is whitespace between the start tag of <testsuite> and
  // the first <testcase>, on a line of its own.
  std::string top(head);
  if (top.size() < head_capacity_) {
    top.append(head_capacity_ - top.size() - 1, ' ');
    top += '\n';
  }
  return top;
}

void JunitFile::WriteHead(std::string_view head) {
  if (head.size() > head_capacity_) {
    throw std::system_error(std::make_error_code(std::errc::value_too_large));
  }
  file_.WriteAt(0, Padded(head));
}

void JunitFile::ThrowWriteError(std::string_view cause) const {
  throw std::runtime_error("could not write the JUnit report to " + path_ + ": " +
                           std::string(cause));
}

}  // namespace harness
