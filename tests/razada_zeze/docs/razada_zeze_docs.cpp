// Writes the suite's manual page or its bash completion, made from its
// option table, at build time:
//   razada_zeze_docs man FILE
//   razada_zeze_docs bash-completion FILE
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "harness/option_docs.h"
#include "harness/options.h"
#include "suite_extension.h"

namespace {

constexpr std::string_view kProgram = "razada_zeze";

std::string EnvironmentHelp() {
  return "  DEZE_BINARY              the deze the cases run (default: the one built\n"
         "                           or installed with the suite)\n" +
         std::string(suite::SuiteExtension::EnvironmentHelp()) +
         std::string(harness::HarnessEnvironmentHelp());
}

}  // namespace

int main(int argc, char** argv) {
  // Any other argument count leaves `kind` empty, which the check below refuses, so argv[2] is
  // present wherever it is used later.
  const std::string_view kind = argc == 3 ? argv[1] : "";
  if (kind != "man" && kind != "bash-completion") {
    std::fprintf(stderr, "usage: razada_zeze_docs man|bash-completion FILE\n");
    return 2;
  }
  suite::SuiteExtension extension;
  const std::vector<harness::SuiteOption> suite_options = extension.Options();
  const std::vector<harness::OptionDoc> options = harness::OptionDocs(suite_options);
  // The whole text is built before the file is opened, so an exception here leaves an existing
  // FILE untouched. Only the manual page carries the environment help.
  const std::string text =
      kind == "man"
          ? harness::ManualPage(kProgram, "run the live cases of deze", options, EnvironmentHelp())
          : harness::BashCompletion(kProgram, options);
  std::ofstream file(argv[2], std::ios::binary);
  file << text;
  // Closing flushes what is still buffered, so it must come before the check. The stream keeps its
  // failed state, so one test covers opening, writing and flushing.
  file.close();
  if (!file) {
    std::fprintf(stderr, "razada_zeze_docs: cannot write %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  return 0;
}
