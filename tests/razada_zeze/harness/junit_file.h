// A JUnit report's destination, claimed before any case runs: a run whose
// report cannot be written should say so at once, not after every case.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/file_io.h"

namespace harness {

class JunitFile {
 public:
  // Creates the missing parent directories and the file itself (emptied when
  // it exists, so a report from an earlier run is never taken for this one's).
  // Throws UsageError naming the path and the system's description.
  static JunitFile Create(const std::string& path);

  // Writes `xml` as the whole report and closes the file; throws
  // std::runtime_error naming the path and the cause. Called once.
  void Write(std::string_view xml);

  const std::string& path() const { return path_; }

 private:
  JunitFile(std::string path, base::OutputFile file)
      : path_(std::move(path)), file_(std::move(file)) {}

  std::string path_;
  base::OutputFile file_;
};

}  // namespace harness
