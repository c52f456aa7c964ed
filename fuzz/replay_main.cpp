// Runs every file of the corpus directories (or single inputs) named on the
// command line
// through the target once, with the same oracles as under the fuzzer but
// built by the project's own compiler and sanitizers. An empty or missing
// directory fails, so that a lost corpus cannot pass as a clean replay.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_check.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIRECTORY...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    std::vector<fs::path> inputs;
    std::error_code error;
    if (fs::is_regular_file(argv[i])) {
      inputs.push_back(argv[i]);
    } else {
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(argv[i], error)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    }
    if (error || inputs.empty()) {
      std::fprintf(stderr, "%s: no inputs%s%s\n", argv[i], error ? ": " : "",
                   error ? error.message().c_str() : "");
      return 1;
    }
    for (const fs::path& input : inputs) {
      std::ifstream file(input, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
      if (!file.good() && !file.eof()) {
        std::fprintf(stderr, "%s: cannot read\n", input.c_str());
        return 1;
      }
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%s: %zu inputs replayed\n", argv[i], inputs.size());
  }
  return 0;
}
