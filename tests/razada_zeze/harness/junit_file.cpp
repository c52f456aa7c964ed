#include "harness/junit_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "harness/usage_error.h"

namespace harness {
namespace {

[[noreturn]] void ThrowWriteError(const std::string& path, int error) {
  throw std::runtime_error("could not write the JUnit report to " + path + ": " +
                           std::strerror(error != 0 ? error : EIO));
}

}  // namespace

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
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    throw UsageError("cannot create the JUnit report " + path + ": " +
                     std::strerror(errno != 0 ? errno : EIO));
  }
  return JunitFile(path, file);
}

void JunitFile::Write(std::string_view xml) {
  errno = 0;
  if (std::fwrite(xml.data(), 1, xml.size(), file_.get()) != xml.size()) {
    ThrowWriteError(path_, errno);
  }
  errno = 0;
  if (std::fclose(file_.release()) != 0) ThrowWriteError(path_, errno);
}

}  // namespace harness
