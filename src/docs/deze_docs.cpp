// Writes the manual page or the bash completion of deze, made from its
// command tables, at build time:
//   deze_docs man FILE
//   deze_docs bash-completion FILE
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command_docs.h"
#include "cli/command_line.h"

namespace {

// The four texts from here on are roff for the manual page, in raw strings so that the backslashes
// of its escapes come through unchanged.
constexpr std::string_view kEnvironment = R"(.TP
.B ZIV_HOME
The data home, when set and not empty.
.TP
.B HOME
The home directory, whose \fI.ziv\fR is the data home when \fBZIV_HOME\fR
is not set (on Windows, \fBUSERPROFILE\fR).
)";

// The 16 MiB repeats kMaxRegistryBytes of agent_registry.cpp by hand, so a change there must be
// made here too.
constexpr std::string_view kFiles = R"(.TP
.I $ZIV_HOME\fR, else \fI~/.ziv
The data home. Nothing outside it is written.
.TP
.I live/<id>
The marker file of a live agent: its session creates it when it starts and
removes it when it ends.
.TP
.I psyches/tracked/<id>.md
The tracked context of a psyche agent.
.TP
.I .claude/LIVE_AGENT_IDS.json
The agent registry of \fBpick\-spec\fR, in the working directory; only read,
and at most 16 MiB of it.
)";

// The same three codes as ExitStatus, written out again; keep the two in step.
constexpr std::string_view kExitStatus = R"(.TP
.B 0
Done.
.TP
.B 1
The command could not do its work; standard error says why.
.TP
.B 2
Usage error: the command line was refused.
)";

// The numbers are copies as well: 64 KiB is ChunkBuffer in context_commands.cpp, 16 MiB and 64
// levels are limits in agent_registry.cpp, and eight is kMaxPasses in id_directory.cpp.
constexpr std::string_view kGuarantees = R"(.TP
The data home is a boundary.
It may itself be a symbolic link, but below it deze follows no link, not
even one that stays inside, and reads only regular files: a link, or a FIFO,
device or directory where a file belongs, is refused with exit code 1 and
named, the same way by every subcommand.
.TP
Bounded memory.
Contexts are copied in 64 KiB chunks whatever their size; the registry is
read up to 16 MiB, nested at most 64 levels.
.TP
Publication never tears, and fork never overwrites.
A file is written beside its target, flushed, then renamed into place; a
replaced context keeps its permissions. \fBfork\fR never replaces an
existing context, and a copy is never seen until it is whole. An interrupt
removes the temporary file; one left by a killed run is removed by a later
write once it is an hour old.
.TP
What exited 0 survives a power cut.
After every rename, link, removal and new directory, deze flushes the
directory as well as the file, and a failed flush is a failed command.
.TP
A listing sees every context.
\fBlist\fR and \fBlist\-psyches\fR read a directory until two passes agree
(at most eight) and print every name seen.
.TP
Clear answers.
Messages never quote a file's contents (a registry error gives the line and
column) and escape control characters in ids and paths.
)";

// Writes `text` to the file at `path`; why it could not, or nothing. Each
// cause is taken from the call that failed.
std::optional<std::string> WriteFile(const char* path, const std::string& text) {
  // Binary mode keeps the line ends as they are in the text, on Windows too. An existing file is
  // emptied by this call.
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return std::strerror(errno);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Saved before fclose, which may set errno itself; it has a meaning only when the write fell
  // short.
  const int write_error = errno;
  // Closed even after a short write, so that the stream is released. Buffered bytes may leave the
  // program only here, so a full disk can show in this result alone.
  const bool closed = std::fclose(file) == 0;
  const int close_error = errno;
  if (!written) return std::strerror(write_error);
  if (!closed) return std::strerror(close_error);
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // argc is tested first, so argv[1] is read only when it is there.
  if (argc != 3 ||
      (std::string_view(argv[1]) != "man" && std::string_view(argv[1]) != "bash-completion")) {
    std::fprintf(stderr, "usage: %s man|bash-completion FILE\n", argv[0]);
    return 2;
  }
  const deze::cli::CommandEntry& tree = deze::cli::DezeCommandTree();
  // The check above leaves two words, so what is not "man" is "bash-completion". The text is
  // complete before WriteFile opens and empties the file.
  const std::string text =
      std::string_view(argv[1]) == "man"
          ? deze::cli::ManualPage(tree, deze::cli::kVersionText,
                                  {kEnvironment, kFiles, kExitStatus, kGuarantees})
          : deze::cli::BashCompletion(tree);
  if (const std::optional<std::string> failure = WriteFile(argv[2], text)) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], argv[2], failure->c_str());
    return 1;
  }
  return 0;
}
