/*
 * Turns the text of /proc into ProcStat records. Both lists work alike: they gather process ids,
 * from the directory's names or from the kernel's list of children, then read and parse the stat
 * line of each. A process may end between those two steps, so one whose line cannot be read or
 * parsed is dropped, while a source that cannot be opened yields no list at all.
 */
#include "platform/proc_stat_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

namespace platform {

std::optional<ProcStat> ParseProcStat(std::string_view line) {
  // The first '(' and the last ')' bound the name, whatever it holds: "7 (a) b) S 1 7" leaves the
  // tail " S 1 7", hence state S, parent 1, group 7.
  const std::size_t name_start = line.find('(');
  const std::size_t name_end = line.rfind(')');
  if (name_start == std::string_view::npos || name_end == std::string_view::npos ||
      name_end < name_start) {
    return std::nullopt;
  }
  ProcStat stat;
  // Copied into strings because sscanf needs a terminating NUL, which a string_view does not
  // promise.
  const std::string head(line.substr(0, name_start));
  const std::string tail(line.substr(name_end + 1));
  if (std::sscanf(head.c_str(), "%ld", &stat.pid) != 1 ||
      std::sscanf(tail.c_str(), " %c %ld %ld", &stat.state, &stat.parent, &stat.group) != 3) {
    return std::nullopt;
  }
  return stat;
}

namespace {

using Directory = std::unique_ptr<DIR, int (*)(DIR*)>;

Directory OpenDirectory(const char* path) { return Directory(::opendir(path), &::closedir); }

// Nothing when the process has ended meanwhile.
std::optional<ProcStat> ReadProcStat(std::string_view pid) {
  const std::string path = "/proc/" + std::string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // A longer line is cut, which does no harm to the fields parsed: they stand at its front.
  char text[512];
  const ssize_t size = ::read(fd, text, sizeof text);
  ::close(fd);
  if (size <= 0) return std::nullopt;
  return ParseProcStat({text, static_cast<std::size_t>(size)});
}

// The whole text of a file of /proc, which tells no size beforehand.
std::optional<std::string> ReadProcFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char chunk[4096];
  ssize_t size;
  while ((size = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, size);
  ::close(fd);
  // A read that fails midway discards the text, so a partial list never passes for a whole one.
  if (size < 0) return std::nullopt;
  return text;
}

bool IsProcessId(const char* name) { return std::isdigit(static_cast<unsigned char>(name[0])); }

}  // namespace

std::optional<std::vector<ProcStat>> ListProcesses() {
  const Directory proc = OpenDirectory("/proc");
  if (proc == nullptr) return std::nullopt;
  std::vector<ProcStat> processes;
  while (const dirent* entry = ::readdir(proc.get())) {
    if (!IsProcessId(entry->d_name)) continue;
    if (std::optional<ProcStat> stat = ReadProcStat(entry->d_name)) processes.push_back(*stat);
  }
  return processes;
}

// The main thread's id equals the process id, so getpid() names its task folder.
std::optional<std::vector<ProcStat>> ListMainThreadChildren() {
  // "<pid> <pid> ... "
  const std::optional<std::string> listed =
      ReadProcFile("/proc/self/task/" + std::to_string(::getpid()) + "/children");
  if (!listed) return std::nullopt;
  std::vector<ProcStat> children;
  std::string_view rest = *listed;
  while (!rest.empty()) {
    // Without a further space, find gives npos and the minimum takes the rest as the last id. "12
    // 34 " yields 12, then 34, then nothing.
    const std::size_t end = std::min(rest.find(' '), rest.size());
    if (end > 0) {
      if (std::optional<ProcStat> stat = ReadProcStat(rest.substr(0, end))) {
        children.push_back(*stat);
      }
    }
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return children;
}

}  // namespace platform
