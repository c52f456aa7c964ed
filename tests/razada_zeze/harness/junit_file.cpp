#include "harness/junit_file.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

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
    return JunitFile(path, base::OutputFile::Create(path));
  } catch (const std::system_error& error) {
    throw UsageError("cannot create the JUnit report " + path + ": " + error.code().message());
  }
}

void JunitFile::Write(std::string_view xml) {
  try {
    file_.WriteAndClose(xml);
  } catch (const std::system_error& error) {
    throw std::runtime_error("could not write the JUnit report to " + path_ + ": " +
                             error.code().message());
  }
}

}  // namespace harness
