/*
 * Makes marker files by opening and closing them, and removes one when its owner is destroyed.
 */
#include "harness/marker_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace harness {

void TouchFile(const std::string& path) {
  errno = 0;
  // Append mode creates a missing file but, unlike "wb", does not truncate an existing one.
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr || std::fclose(file) != 0) {
    throw std::runtime_error("could not create " + path + ": " + std::strerror(errno));
  }
}

PrematureExitMarker::PrematureExitMarker(std::string path) : path_(std::move(path)) {
  TouchFile(path_);
}

PrematureExitMarker::~PrematureExitMarker() { std::remove(path_.c_str()); }

}  // namespace harness
