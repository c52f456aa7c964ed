/*
 * Walks the numeric entries of /proc and parses the start of each stat line. A process that
 * vanishes or cannot be read is skipped, so only a failure to open /proc itself yields no list.
 */
#include "base/proc_stat_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

namespace base {

std::optional<ProcStat> ParseProcStat(std::string_view line) {
  // The name may contain parentheses, so it runs from the first '(' to the last ')'. In "7 (a) b)
  // S 1 7" the name is "a) b" and the fields are read from " S 1 7".
  const std::size_t name_start = line.find('(');
  const std::size_t name_end = line.rfind(')');
  if (name_start == std::string_view::npos || name_end == std::string_view::npos ||
      name_end < name_start) {
    return std::nullopt;
  }
  ProcStat stat;
  // sscanf needs terminated strings, which a view does not promise, hence the copies.
  const std::string head(line.substr(0, name_start));
  const std::string tail(line.substr(name_end + 1));
  if (std::sscanf(head.c_str(), "%ld", &stat.pid) != 1 ||
      std::sscanf(tail.c_str(), " %c %ld %ld", &stat.state, &stat.parent, &stat.group) != 3) {
    return std::nullopt;
  }
  return stat;
}

std::optional<std::vector<ProcStat>> ListProcesses() {
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
  if (proc == nullptr) return std::nullopt;
  std::vector<ProcStat> processes;
  while (const dirent* entry = ::readdir(proc.get())) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    const std::string path = std::string("/proc/") + entry->d_name + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // ended meanwhile
    char text[512];
    const ssize_t size = ::read(fd, text, sizeof text);
    ::close(fd);
    // The process can also end between open and read, which then gives an error or nothing.
    if (size <= 0) continue;
    if (std::optional<ProcStat> stat = ParseProcStat({text, static_cast<std::size_t>(size)})) {
      processes.push_back(*stat);
    }
  }
  return processes;
}

}  // namespace base
