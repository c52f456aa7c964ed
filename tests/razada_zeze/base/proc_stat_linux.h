// The processes that Linux lists in /proc, as their stat lines describe them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace base {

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

}  // namespace base
