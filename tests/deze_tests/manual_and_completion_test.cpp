// The manual page and the bash completion as built, against the command
// tables that the parser reads: each names every command and option of the
// tables and nothing else, and both load in the programs people use them
// with.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_docs.h"
#include "cli/command_line.h"
#include "cli/command_tree.h"
#include "scratch_directory.h"

namespace deze_tests {
namespace {

using deze::cli::CommandEntry;
using Path = std::vector<const CommandEntry*>;

struct ShellResult {
  int status = -1;
  std::string out;
};

// `script` run by bash with standard error folded into the output.
ShellResult Bash(const std::string& script) {
  const std::string command = "bash -c '" + [&] {
    std::string quoted;
    for (const char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted;
  }() + "' 2>&1";
  ShellResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    result.out.append(buffer, n);
  result.status = pclose(pipe);
  return result;
}

std::vector<Path> AllPaths() {
  std::vector<Path> paths = {{&deze::cli::DezeCommandTree()}};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    for (const CommandEntry& subcommand : paths[i].back()->subcommands) {
      Path longer = paths[i];
      longer.push_back(&subcommand);
      paths.push_back(longer);
    }
  }
  return paths;
}

std::set<std::string> Words(const std::string& text) {
  std::set<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) words.insert(word);
  return words;
}

// What the completion offers when `typed` is on the command line, the last
// word being the one completed.
std::set<std::string> Completions(const std::vector<std::string>& typed) {
  std::string words;
  for (const std::string& word : typed) words += " '" + word + "'";
  const ShellResult result = Bash("source '" DEZE_BASH_COMPLETION "' && COMP_WORDS=(" + words +
                                  ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _deze_complete && "
                                  "printf '%s\\n' \"${COMPREPLY[@]}\"");
  EXPECT_EQ(result.status, 0) << result.out;
  return Words(result.out);
}

TEST(Completion, OffersExactlyTheSubcommandsAndOptionsOfEachCommand) {
  for (const Path& path : AllPaths()) {
    std::vector<std::string> typed;
    std::set<std::string> expected;
    for (const CommandEntry* command : path) typed.emplace_back(command->name);
    for (const CommandEntry& subcommand : path.back()->subcommands)
      expected.emplace(subcommand.name);
    for (const deze::cli::OptionSpelling& option : deze::cli::CommandOptions(*path.back())) {
      expected.insert(option.spellings.begin(), option.spellings.end());
    }
    typed.emplace_back("");
    EXPECT_EQ(Completions(typed), expected) << deze::cli::FullName(path);
  }
}

TEST(Completion, CompletesWhatIsTypedAndNothingForAValue) {
  struct Row {
    std::vector<std::string> typed;
    std::set<std::string> expected;
  };
  const std::vector<Row> rows = {
      {{"deze", "l"}, {"live"}},
      {{"deze", "live", "f"}, {"fork"}},
      {{"deze", "live", "list"}, {"list", "list-psyches"}},
      {{"deze", "live", "fork", "a", "--h"}, {"--help"}},
      {{"deze", "live", "pick-spec", "--r"}, {"--resolve"}},
      {{"deze", "live", "pick-spec", "--resolve", ""}, {}},
      {{"deze", "nothing", ""}, {"live", "-h", "--help", "--version"}},
  };
  for (const Row& row : rows) EXPECT_EQ(Completions(row.typed), row.expected) << row.typed.back();
}

TEST(Completion, IsRegisteredForDeze) {
  const ShellResult result = Bash("source '" DEZE_BASH_COMPLETION "' && complete -p deze");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out, "complete -F _deze_complete deze\n");
}

// The page as `man` shows it, in plain ASCII, with the formatter's warnings
// in the same text.
std::string RenderedManualPage() {
  const ShellResult result =
      Bash("LC_ALL=C MANWIDTH=200 MAN_KEEP_FORMATTING= man --warnings -l '" DEZE_MANUAL_PAGE "'");
  EXPECT_EQ(result.status, 0) << result.out;
  return result.out;
}

// The lines of one section of a rendered page, trimmed, without blank ones.
std::vector<std::string> SectionLines(const std::string& page, const std::string& title) {
  std::vector<std::string> lines;
  std::istringstream stream(page);
  bool inside = false;
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.front() != ' ') {
      inside = line == title;
      continue;
    }
    const std::size_t first = line.find_first_not_of(' ');
    if (inside && first != std::string::npos) lines.push_back(line.substr(first));
  }
  return lines;
}

TEST(ManualPage, RendersWithoutWarningsAndHasTheUsualSections) {
  const std::string page = RenderedManualPage();
  EXPECT_EQ(page.find("warning"), std::string::npos) << page;
  for (const char* title : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "ENVIRONMENT",
                            "FILES", "EXIT STATUS", "GUARANTEES"}) {
    EXPECT_FALSE(SectionLines(page, title).empty()) << title << "\n" << page;
  }
  EXPECT_EQ(SectionLines(page, "NAME").front(),
            "deze - Tools for agents that live beside a repository.");
}

TEST(ManualPage, SynopsisIsTheUsageOfEveryRunnableCommandOfTheTable) {
  std::vector<std::string> expected;
  for (const Path& path : AllPaths()) {
    if (!path.back()->subcommands.empty()) continue;
    std::string usage = deze::cli::Usage(path);  // "Usage: deze live fork [OPTIONS] src new\n"
    expected.push_back(usage.substr(7, usage.size() - 8));
  }
  EXPECT_EQ(SectionLines(RenderedManualPage(), "SYNOPSIS"), expected);
}

TEST(ManualPage, NamesEveryOptionOfTheTable) {
  const std::string page = RenderedManualPage();
  std::vector<std::string> described = SectionLines(page, "OPTIONS");
  const std::vector<std::string> commands = SectionLines(page, "COMMANDS");
  described.insert(described.end(), commands.begin(), commands.end());
  std::string text;
  for (const std::string& line : described) text += line + "\n";
  for (const Path& path : AllPaths()) {
    for (const deze::cli::OptionSpelling& option : deze::cli::CommandOptions(*path.back())) {
      for (const std::string& spelling : option.spellings) {
        EXPECT_NE(text.find(spelling), std::string::npos) << spelling << "\n" << text;
      }
      EXPECT_NE(text.find(std::string(option.description)), std::string::npos)
          << option.description;
    }
  }
}

// The program that writes both at build time refuses a wrong command line
// and fails, with the cause, on a file it cannot write, so that a build
// never goes on with half a page.
TEST(DocsProgram, RefusesAWrongCommandLineAndAFileItCannotWrite) {
  struct Row {
    std::string arguments;
    int exit_code;
    std::string message;
  };
  const std::string usage = "usage: " DEZE_DOCS " man|bash-completion FILE\n";
  const std::vector<Row> rows = {
      {"", 2, usage},
      {"man", 2, usage},
      {"pdf out", 2, usage},
      {"man out extra", 2, usage},
      {"man /dev/full", 1, DEZE_DOCS ": cannot write /dev/full: No space left on device\n"},
      {"bash-completion /dev/full", 1,
       DEZE_DOCS ": cannot write /dev/full: No space left on device\n"},
      {"man /no-such-directory/out", 1,
       DEZE_DOCS ": cannot write /no-such-directory/out: No such file or directory\n"},
  };
  // Where a wrong command line would write "out" if it wrote anything.
  const test_support::ScratchDirectory scratch("deze_docs");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    const ShellResult result =
        Bash("cd '" + scratch.path().string() + "' && '" DEZE_DOCS "' " + row.arguments);
    EXPECT_TRUE(WIFEXITED(result.status));
    EXPECT_EQ(WEXITSTATUS(result.status), row.exit_code);
    EXPECT_EQ(result.out, row.message);
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

// The page of a small tree, whole: the title, each section in its order,
// footers as paragraphs, a value's placeholder, each option of the groups
// once, empty fixed sections left out, and text that roff would take for a
// request or an escape shown as it is.
TEST(ManualPage, IsMadeFromTheTablesExactly) {
  using deze::cli::Operand;
  static constexpr Operand kName[] = {{"name", "TEXT", "The name to greet"}};
  static constexpr CommandEntry kLeaves[] = {
      {.name = "greet", .description = "Greet by name.", .positionals = kName},
      {.name = "look-up",
       .description = ".Starts with a dot, as roff requests do",
       .value_option = {"from", "PATH", "'Where to look"}},
  };
  static constexpr CommandEntry kGroup[] = {
      {.name = "group",
       .description = "A group\\of commands.",
       .version_flag = true,
       .subcommands = kLeaves,
       .footer = "First line.\n'quoted start\n\nSecond paragraph."}};
  static constexpr CommandEntry kRoot = {.name = "az-tool",
                                         .description = "Tools from a to z.",
                                         .version_flag = true,
                                         .subcommands = kGroup};
  EXPECT_EQ(deze::cli::ManualPage(kRoot, "az-tool 1.2", {".B ENV\n", "", ".B 0\n", ""}),
            R"(.TH AZ-TOOL 1 "" "az-tool 1.2" "User Commands"
.SH NAME
az\-tool \- Tools from a to z.
.SH SYNOPSIS
.nf
\fBaz\-tool group greet\fR [\fIOPTIONS\fR] \fIname\fR
\fBaz\-tool group look\-up\fR [\fIOPTIONS\fR]
.fi
.SH DESCRIPTION
.PP
\fBaz\-tool\fR: Tools from a to z.
.PP
\fBaz\-tool group\fR: A group\eof commands.
.PP
First line.
\&'quoted start
.PP
Second paragraph.
.SH COMMANDS
.TP
\fBaz\-tool group greet\fR [\fIOPTIONS\fR] \fIname\fR
Greet by name.
.RS
.TP
\fIname\fR (TEXT)
The name to greet
.RE
.TP
\fBaz\-tool group look\-up\fR [\fIOPTIONS\fR]
\&.Starts with a dot, as roff requests do
.RS
.TP
\fB\-\-from\fR \fIPATH\fR
\&'Where to look
.RE
.SH OPTIONS
Every command takes \fB\-h\fR and \fB\-\-help\fR; the commands that group subcommands take the others below, and COMMANDS lists the options of each subcommand.
.TP
\fB\-h\fR, \fB\-\-help\fR
Print this help message and exit
.TP
\fB\-\-version\fR
Display program version information and exit
.SH ENVIRONMENT
.B ENV
.SH EXIT STATUS
.B 0
)");
}

}  // namespace
}  // namespace deze_tests
