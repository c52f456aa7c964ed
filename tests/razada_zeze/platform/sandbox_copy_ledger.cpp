/*
 * Keeps one copy's running total and its list of entries left out. An entry is paid for in two
 * steps: PayEntry takes the first block, and PayFile adds only a file's remaining blocks, so it
 * relies on PayEntry having come first. Failing the first step stops the copy; failing the second
 * lists that file alone.
 */
#include "platform/sandbox_copy_ledger.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/hex_escape.h"
#include "base/size_text.h"

namespace platform {
namespace {

// A name as one line of the SKIPPED list: control bytes and the backslash as
// \xHH, so that a name holding a line feed stays on its line.
std::string ListedName(std::string_view name) {
  std::string listed;
  for (char c : name) {
    // Unsigned, since a UTF-8 byte above 0x7f would be negative in a signed char and pass for a
    // control byte.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '\\') {
      base::AppendHexEscape(byte, listed);
    } else {
      listed += c;
    }
  }
  return listed;
}

}  // namespace

void CopyLedger::Stop(std::string why) {
  if (!result_.error) result_.error = std::move(why);
  stopped_ = true;
}

void CopyLedger::Skip(const std::string& relative, const std::string& why) {
  skipped_.push_back(ListedName(relative.empty() ? "." : relative) + ": " + why);
}

void CopyLedger::SkipTooDeep(const std::string& relative) {
  Skip(relative, "a directory deeper than " + std::to_string(kSandboxCopyDepth) +
                     " levels; nothing below it was copied");
}

bool CopyLedger::PayEntry(const std::string& relative) {
  // Each charge is checked before it is added, so the total never exceeds the limit and this
  // subtraction cannot wrap.
  if (kSandboxCopyBlock <= limit_ - result_.bytes) {
    result_.bytes += kSandboxCopyBlock;
    return true;
  }
  result_.limit_reached = true;
  stopped_ = true;
  skipped_.push_back(ListedName(relative) + ": the copy reached its bound of " +
                     base::SizeText(static_cast<std::size_t>(limit_)) +
                     " here; this entry and those after it were not copied");
  return false;
}

bool CopyLedger::PayFile(const std::string& relative, std::uint64_t size) {
  // A file of 10000 bytes takes 3 blocks, so 8192 bytes are charged here; an empty one counts as 1
  // block and adds nothing.
  const std::uint64_t blocks =
      std::max<std::uint64_t>(1, (size + kSandboxCopyBlock - 1) / kSandboxCopyBlock);
  const std::uint64_t rest = (blocks - 1) * kSandboxCopyBlock;
  if (rest <= limit_ - result_.bytes) {
    result_.bytes += rest;
    return true;
  }
  result_.limit_reached = true;
  Skip(relative, std::to_string(size) + " bytes, more than is left of the copy's bound of " +
                     base::SizeText(static_cast<std::size_t>(limit_)));
  return false;
}

std::string CopyLedger::SkippedText() const {
  std::string text;
  for (const std::string& line : skipped_) text += line + "\n";
  return text;
}

// An earlier error is kept, as it tells more about why the copy is incomplete.
void CopyLedger::ListNotWritten(const std::string& path, const std::string& cause) {
  if (!result_.error) result_.error = "cannot list what was not copied in " + path + ": " + cause;
}

SandboxCopy CopyLedger::Result() const {
  SandboxCopy result = result_;
  // The count is filled in only here, from the list itself, so the two cannot disagree.
  result.skipped = skipped_.size();
  return result;
}

}  // namespace platform
