/*
 * Builds the text that follows a failed golden check. The help functions put together what suits
 * their kind of failure, naming the golden file through ShownGoldenPath where they show it, and
 * end with the command from BlessLine, which has no newline after it. Nothing here reads a golden
 * file or keeps state: the caller passes in the bytes, the path and the context.
 */
#include "frame/golden_failure.h"

#include "base/cut_in_middle.h"
#include "base/line_diff.h"
#include "base/shell_word.h"
#include "base/utf8.h"
#include "harness/assert.h"

namespace frame {
namespace {

namespace fs = std::filesystem;

// What a line diff needs of a side: text a person can read line by line, and
// no more of it than a message shows whole.
bool DiffableText(std::string_view bytes) {
  // The size is tested first, so long output is never scanned. NUL is valid UTF-8 and needs its
  // own test.
  return bytes.size() <= harness::kTextShownWhole && base::IsValidUtf8(bytes) &&
         bytes.find('\0') == std::string_view::npos;
}

}  // namespace

std::string ShownGoldenPath(const fs::path& file) {
  const fs::path root = fs::path(u8"" RZ_RUN_TIME_PROJECT_ROOT).make_preferred();
  if (root.empty()) return file.string();
  const fs::path relative = file.lexically_relative(root);
  // lexically_relative works on the text of the paths alone. It gives an empty path when no
  // relative one exists, which must be ruled out before begin() is dereferenced, and a leading
  // ".." for a file outside the root. With root /p, /p/tests/a.stdout is shown as tests/a.stdout,
  // but /q/a.stdout in full.
  if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") {
    return file.string();
  }
  return relative.generic_string();
}

std::string BlessLine(const harness::RunContext& context) {
  const std::string_view command = context.suite_command();
  return "to accept what deze did: " +
         (command.empty() ? std::string("razada_zeze") : std::string(command)) +
         " --bless --exact " + base::ShellWord(context.run().name);
}

std::string ExitCodeMismatchHelp(const harness::RunContext& context, const fs::path& file) {
  return "golden file: " + ShownGoldenPath(file) +
         "\nleft is the exit code of deze, right the one the golden file holds\n" +
         BlessLine(context);
}

std::string StdoutMismatchHelp(const harness::RunContext& context, const fs::path& file,
                               std::string_view run_bytes, std::string_view golden_bytes) {
  const std::string shown = ShownGoldenPath(file);
  std::string help = "golden file: " + shown +
                     "\nleft is what deze wrote to standard output, right what the golden file "
                     "holds\n";
  if (DiffableText(run_bytes) && DiffableText(golden_bytes)) {
    // The diff goes from golden to run, the reverse of the report's left and right, so added lines
    // are what deze wrote. It can outgrow both sides, hence the cut.
    help +=
        base::CutInMiddle(base::UnifiedLineDiff(golden_bytes, run_bytes, shown + " (golden file)",
                                                "standard output of deze"),
                          harness::kTextShownWhole);
  } else {
    help += "no line diff: a side is not UTF-8 text or is longer than " +
            std::to_string(harness::kTextShownWhole / 1024) + " KiB\n";
  }
  return help + BlessLine(context);
}

std::string MissingGoldenHelp(const harness::RunContext& context) {
  return "the golden file does not exist yet; --bless writes it from what deze does\n" +
         BlessLine(context);
}

std::string InvalidGoldenHelp(const harness::RunContext& context) {
  return "--bless replaces it with the exit code of deze\n" + BlessLine(context);
}

}  // namespace frame
