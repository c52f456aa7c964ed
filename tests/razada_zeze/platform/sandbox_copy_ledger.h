// The account of one sandbox copy, kept the same way on every platform: what
// it copied against its bound, what it left out (the SKIPPED list, one entry
// a line), and the first error, after which it stops. The platform files walk
// the tree and copy; this decides what each step costs and how it is listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sandbox_copy.h"

namespace platform {

class CopyLedger {
 public:
  explicit CopyLedger(std::uint64_t limit) : limit_(limit) {}

  // Whether the copy has stopped: an error, or its bound reached.
  bool stopped() const { return stopped_; }

  void Made() { result_.made = true; }  // the copy's root exists
  void Copied() { ++result_.entries; }  // one more entry copied

  // Keeps the first reason the copy cannot go on, and stops it.
  void Stop(std::string why);

  // Lists `relative` ("" for the root) as not copied, saying why.
  void Skip(const std::string& relative, const std::string& why);

  // Lists the directory `relative`, deeper than kSandboxCopyDepth, as not
  // copied with all below it.
  void SkipTooDeep(const std::string& relative);

  // Pays the first block of the entry `relative`, which every entry costs,
  // listed or copied. At the bound, lists the entry, stops the copy and
  // returns false.
  bool PayEntry(const std::string& relative);

  // Pays the rest of the file `relative` of `size` bytes. Past the bound,
  // lists the file and returns false; the copy goes on with smaller entries.
  bool PayFile(const std::string& relative, std::uint64_t size);

  // The text of the SKIPPED list; empty when nothing was left out.
  std::string SkippedText() const;

  // The SKIPPED list at `path` could not be written, for `cause`.
  void ListNotWritten(const std::string& path, const std::string& cause);

  SandboxCopy Result() const;

 private:
  std::uint64_t limit_;
  std::vector<std::string> skipped_;
  bool stopped_ = false;
  SandboxCopy result_;
};

}  // namespace platform
