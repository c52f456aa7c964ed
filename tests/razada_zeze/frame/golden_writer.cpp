#include "frame/golden_writer.h"

#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/file_io.h"

namespace frame {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void ThrowWriteError(const fs::path& path, const std::string& cause) {
  throw std::runtime_error("could not write the golden file " + path.string() + ": " + cause);
}

// Errors name `golden`, the file the person asked to have written.
void WriteWhole(const fs::path& path, const fs::path& golden, const std::string& bytes) {
  try {
    base::WriteFileBytes(path, bytes);
  } catch (const std::system_error& error) {
    ThrowWriteError(golden, error.code().message());
  }
}

fs::path TemporaryFor(const fs::path& golden) {
  fs::path temporary = golden;
  temporary += ".blessing";
  return temporary;
}

// Puts back what the files of `updates`, already renamed into place, held
// before: their old bytes, or no file when there was none to read. As much as
// the system allows; the error that made this necessary is the one reported.
void Restore(std::span<const GoldenUpdate> updates) {
  for (const GoldenUpdate& update : updates) {
    std::error_code ignored;
    if (!update.old_bytes) {
      fs::remove(update.file, ignored);
      continue;
    }
    const fs::path temporary = TemporaryFor(update.file);
    try {
      WriteWhole(temporary, update.file, *update.old_bytes);
      fs::rename(temporary, update.file, ignored);
    } catch (const std::runtime_error&) {
      // Nothing more can be done for this file.
    }
    fs::remove(temporary, ignored);
  }
}

}  // namespace

void WriteGoldenFiles(std::span<const GoldenUpdate> updates) {
  std::vector<fs::path> temporaries;
  // Removes the temporary files not renamed yet, whatever ends the writing.
  struct Cleanup {
    std::vector<fs::path>& paths;
    ~Cleanup() {
      for (const fs::path& path : paths) {
        std::error_code ignored;
        if (!path.empty()) fs::remove(path, ignored);
      }
    }
  } cleanup{temporaries};
  for (const GoldenUpdate& update : updates) {
    temporaries.push_back(TemporaryFor(update.file));
    WriteWhole(temporaries.back(), update.file, update.new_bytes);
  }
  for (std::size_t index = 0; index < updates.size(); ++index) {
    std::error_code error;
    fs::rename(temporaries[index], updates[index].file, error);
    if (error) {
      Restore(updates.first(index));
      ThrowWriteError(updates[index].file, error.message());
    }
    temporaries[index].clear();
  }
}

}  // namespace frame
