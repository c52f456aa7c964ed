// The processes that Linux lists in /proc, as their stat lines describe them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// The fields of /proc/<pid>/stat that the suite reads.
struct ProcStat {
  long pid = 0;
  char state = 0;  // 'Z' once it has ended and waits to be reaped, 'X' dead
  long parent = 0;
  long group = 0;
};

// Reads "pid (name) state ppid pgrp ...", where the name may hold anything,
// spaces and ')' included. Nothing when the line is not of that form.
std::optional<ProcStat> ParseProcStat(std::string_view line);

// Every process in /proc now; one that ends while the list is made may be
// left out. Nothing when /proc cannot be read.
std::optional<std::vector<ProcStat>> ListProcesses();

// The children of this process's main thread now: those it started, and
// every orphan the process adopted as a child subreaper, since the kernel
// hands an orphan to the first living thread of its new parent. One read,
// where ListProcesses reads every process of the machine. A child that ends,
// or is reaped while the list is read, may be left out, and so may the one
// after it. Nothing when the kernel keeps no such list.
std::optional<std::vector<ProcStat>> ListMainThreadChildren();

}  // namespace platform
