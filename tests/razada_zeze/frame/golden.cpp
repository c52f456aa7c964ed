// Reading golden files and comparing a run with them.
#include "frame/golden.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "base/file_io.h"
#include "base/utf8.h"
#include "frame/case_frame.h"
#include "frame/text_form.h"
#include "harness/assert.h"

namespace frame {
namespace {

namespace fs = std::filesystem;

std::string ReadOrFail(const fs::path& path) {
  try {
    return base::ReadFileBytes(path);
  } catch (const std::system_error& error) {
    harness::Fail("Failed to read " + path.string() + ": " + error.code().message());
  }
}

// Where the run's output departs from the golden one, in a form easier to
// read than two lists of byte values.
std::string ReadableDifference(std::string_view run, std::string_view golden) {
  // The form of mismatch that takes both ends stops at the shorter side, so neither is read past
  // its end. For "abc" against "abd" the offset is 2; for "ab" against "abc" it is 2 as well, the
  // length of the shorter one.
  const auto [run_end, golden_end] =
      std::mismatch(run.begin(), run.end(), golden.begin(), golden.end());
  const auto offset = static_cast<std::size_t>(run_end - run.begin());
  return "  left as text: " + harness::RenderText(run) + "\n" +
         " right as text: " + harness::RenderText(golden) + "\n" +
         " first difference at byte offset " + std::to_string(offset);
}

// The golden bytes of `path`, or nothing when the file does not exist; any
// other read error ends the case as without blessing.
std::optional<std::string> ReadIfPresent(const fs::path& path) {
  try {
    return base::ReadFileBytes(path);
  } catch (const std::system_error& error) {
    // Only a missing file counts as nothing to compare with. A file that exists but cannot be read
    // still ends the case, so blessing does not replace bytes it never saw.
    if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
    harness::Fail("Failed to read " + path.string() + ": " + error.code().message());
  }
}

void BlessBytes(CaseFrame& frame, const fs::path& path, std::string_view observed) {
  std::optional<std::string> golden = ReadIfPresent(path);
  // An empty optional differs from every value, so a missing file is recorded even when the run
  // wrote nothing. Equal bytes record nothing and the file stays untouched.
  if (golden != observed) {
    frame.RecordGoldenUpdate({path, std::move(golden), std::string(observed)});
  }
}

// Compares by value, not by bytes: a file holding "+0" without a newline already matches exit code
// 0 and keeps its form. Only a file that is missing, is not UTF-8, does not parse or holds another
// number is recorded anew.
void BlessExitCode(CaseFrame& frame, const fs::path& path, std::int32_t observed) {
  std::optional<std::string> golden = ReadIfPresent(path);
  if (golden && base::IsValidUtf8(*golden)) {
    try {
      if (ParseExitCode(*golden) == observed) return;
    } catch (const std::invalid_argument&) {
      // Not an exit code: replaced like one that differs.
    }
  }
  frame.RecordGoldenUpdate({path, std::move(golden), std::to_string(observed) + "\n"});
}

}  // namespace

// Accepts one optional sign and then decimal digits only, so "-" alone and "+-5" are both invalid
// digits, while text that is empty after trimming has its own message. " -7\n" gives -7.
std::int32_t ParseExitCode(std::string_view text) {
  text = TrimWhiteSpace(text);
  if (text.empty()) throw std::invalid_argument("cannot parse integer from empty string");
  const bool negative = text.front() == '-';
  if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
  if (text.empty()) throw std::invalid_argument("invalid digit found in string");
  // Magnitude limit: one more for negative numbers than for positive ones.
  const std::int64_t limit = negative ? -std::int64_t{std::numeric_limits<std::int32_t>::min()}
                                      : std::int64_t{std::numeric_limits<std::int32_t>::max()};
  // Gathered in 64 bits without the sign, so that -2147483648, whose magnitude does not fit in 32
  // bits, still parses.
  std::int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw std::invalid_argument("invalid digit found in string");
    magnitude = magnitude * 10 + (c - '0');
    // Checked after every digit, so the magnitude never exceeds the limit before the next
    // multiplication and cannot overflow 64 bits, however many digits follow. "2147483648" fails
    // here, "-2147483648" does not. An invalid character after the limit is passed goes unseen:
    // the range error comes first.
    if (magnitude > limit) {
      throw std::invalid_argument(negative ? "number too small to fit in target type"
                                           : "number too large to fit in target type");
    }
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int32_t GoldenExitCode(std::string_view case_name) {
  return GoldenExitCode(GoldenDirectory(), case_name);
}

// Turns each kind of bad content into a failure that names the file. UTF-8 is checked before
// parsing, because ParseExitCode trims Unicode white space and takes its input as text.
std::int32_t GoldenExitCode(const fs::path& directory, std::string_view case_name) {
  const fs::path path = directory / (std::string(case_name) + ".exitcode");
  const std::string bytes = ReadOrFail(path);
  if (!base::IsValidUtf8(bytes)) {
    harness::Fail("Failed to read " + path.string() + ": stream did not contain valid UTF-8");
  }
  try {
    return ParseExitCode(bytes);
  } catch (const std::invalid_argument& error) {
    harness::Fail("invalid exit code in " + path.string() + ": " + error.what());
  }
}

std::string GoldenStdout(std::string_view case_name) {
  return GoldenStdout(GoldenDirectory(), case_name);
}

std::string GoldenStdout(const fs::path& directory, std::string_view case_name) {
  return ReadOrFail(directory / (std::string(case_name) + ".stdout"));
}

void GoldenCheck(harness::RunContext& context, std::string_view case_name, const RunResult& result,
                 bool compare_stdout) {
  GoldenCheck(context, GoldenDirectory(), case_name, result, compare_stdout);
}

void GoldenCheck(harness::RunContext& context, const fs::path& directory,
                 std::string_view case_name, const RunResult& result, bool compare_stdout) {
  // Blessing replaces the comparison altogether: differences are only recorded in the case's frame
  // here, and no golden file is written by this function. Without a frame the check compares as
  // usual.
  if (CaseFrame* frame = CaseFrame::Of(context); frame != nullptr && frame->blessing()) {
    BlessExitCode(*frame, directory / (std::string(case_name) + ".exitcode"), result.exit_code);
    if (compare_stdout) {
      BlessBytes(*frame, directory / (std::string(case_name) + ".stdout"), result.stdout_bytes);
    }
    return;
  }
  // The golden exit code is read while the arguments are evaluated, so a missing or malformed file
  // ends the case before anything is compared.
  harness::AssertEq(result.exit_code, GoldenExitCode(directory, case_name),
                    "exit code mismatch for " + std::string(case_name));
  if (!compare_stdout) return;
  const std::string golden = GoldenStdout(directory, case_name);
  // Compared as bytes, with no conversion of line ends or trimming; the renderings below are made
  // only once the sides differ.
  if (result.stdout_bytes == golden) return;
  harness::Fail(harness::EqualityReport({}, harness::RenderBytes(result.stdout_bytes),
                                        harness::RenderBytes(golden)) +
                "\n" + ReadableDifference(result.stdout_bytes, golden));
}

}  // namespace frame
