#include "cli/command_docs.h"

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace deze::cli {
namespace {

using Path = std::vector<const CommandEntry*>;

// Every command of the tree with the path that leads to it, the root first,
// depth first in table order.
std::vector<Path> AllPaths(const CommandEntry& root) {
  std::vector<Path> paths;
  const std::function<void(Path)> visit = [&](Path path) {
    paths.push_back(path);
    for (const CommandEntry& subcommand : path.back()->subcommands) {
      Path longer = path;
      longer.push_back(&subcommand);
      visit(longer);
    }
  };
  visit({&root});
  return paths;
}

bool IsRunnable(const Path& path) { return path.back()->subcommands.empty(); }

// Text set in roff: backslashes shown as such, and a line never starting
// with a control character.
std::string RoffText(std::string_view text) {
  std::string roff;
  for (const char c : text) roff += c == '\\' ? std::string("\\e") : std::string(1, c);
  if (!roff.empty() && (roff.front() == '.' || roff.front() == '\'')) roff.insert(0, "\\&");
  return roff;
}

// A name typed as is (a command, an option): its hyphens are hyphens to
// copy, not to break at, so they are minus signs in roff.
std::string RoffLiteral(std::string_view text) {
  std::string roff;
  for (const char c : RoffText(text)) roff += c == '-' ? std::string("\\-") : std::string(1, c);
  return roff;
}

// Free text with line breaks and blank lines between paragraphs.
std::string RoffParagraphs(std::string_view text) {
  std::string roff = ".PP\n";
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    roff += line.empty() ? ".PP\n" : RoffText(line) + "\n";
    start = end + 1;
  }
  return roff;
}

// "\fBdeze live fork\fR [\fIOPTIONS\fR] \fIsrc\fR \fInew\fR"
std::string RoffUsage(const Path& path) {
  std::string usage = "\\fB" + RoffLiteral(FullName(path)) + "\\fR [\\fIOPTIONS\\fR]";
  if (!path.back()->subcommands.empty()) usage += " \\fISUBCOMMAND\\fR";
  for (const Operand& positional : path.back()->positionals)
    usage += " \\fI" + RoffText(positional.name) + "\\fR";
  return usage;
}

std::string RoffOption(const OptionSpelling& option) {
  std::string names;
  for (const std::string& spelling : option.spellings) {
    names += (names.empty() ? "" : ", ") + std::string("\\fB") + RoffLiteral(spelling) + "\\fR";
  }
  if (!option.value_type.empty()) names += " \\fI" + RoffText(option.value_type) + "\\fR";
  return ".TP\n" + names + "\n" + RoffText(option.description) + "\n";
}

// A word of the completion script: the names come from constant tables of
// plain ASCII, but a quote or a space would still break the script.
std::string ShellWord(std::string_view word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string PathKey(const Path& path) {
  std::string key;
  for (const CommandEntry* command : path)
    key += (key.empty() ? "" : "/") + std::string(command->name);
  return key;
}

}  // namespace

std::string ManualPage(const CommandEntry& root, std::string_view version,
                       const ManualSections& sections) {
  const std::vector<Path> paths = AllPaths(root);
  std::string upper_name;
  for (const char c : root.name)
    upper_name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);

  std::string page =
      ".TH " + RoffText(upper_name) + " 1 \"\" \"" + RoffText(version) + "\" \"User Commands\"\n";
  page += ".SH NAME\n" + RoffLiteral(root.name) + " \\- " + RoffText(root.description) + "\n";

  page += ".SH SYNOPSIS\n.nf\n";
  for (const Path& path : paths) {
    if (IsRunnable(path)) page += RoffUsage(path) + "\n";
  }
  page += ".fi\n";

  page += ".SH DESCRIPTION\n";
  for (const Path& path : paths) {
    if (IsRunnable(path)) continue;
    page += ".PP\n\\fB" + RoffLiteral(FullName(path)) +
            "\\fR: " + RoffText(path.back()->description) + "\n";
    if (!path.back()->footer.empty()) page += RoffParagraphs(path.back()->footer);
  }

  page += ".SH COMMANDS\n";
  for (const Path& path : paths) {
    if (!IsRunnable(path)) continue;
    const CommandEntry& command = *path.back();
    page += ".TP\n" + RoffUsage(path) + "\n" + RoffText(command.description) + "\n";
    const std::vector<OptionSpelling> options = CommandOptions(command);
    if (command.positionals.empty() && options.size() == 1) continue;  // only --help
    page += ".RS\n";
    for (const Operand& positional : command.positionals) {
      page += ".TP\n\\fI" + RoffText(positional.name) + "\\fR (" + RoffText(positional.type) +
              ")\n" + RoffText(positional.description) + "\n";
    }
    for (std::size_t i = 1; i < options.size(); ++i) page += RoffOption(options[i]);
    page += ".RE\n";
  }

  page +=
      ".SH OPTIONS\nEvery command takes \\fB\\-h\\fR and \\fB\\-\\-help\\fR; the commands that "
      "group subcommands "
      "take the others below, and COMMANDS lists the options of each subcommand.\n";
  std::vector<std::string> shown;
  for (const Path& path : paths) {
    for (const OptionSpelling& option : CommandOptions(*path.back())) {
      const std::string key = option.spellings.back();
      if (!IsRunnable(path) && std::find(shown.begin(), shown.end(), key) == shown.end()) {
        shown.push_back(key);
        page += RoffOption(option);
      }
    }
  }
  const std::pair<std::string_view, std::string_view> fixed[] = {
      {"ENVIRONMENT", sections.environment},
      {"FILES", sections.files},
      {"EXIT STATUS", sections.exit_status},
      {"GUARANTEES", sections.guarantees}};
  for (const auto& [title, body] : fixed) {
    if (!body.empty()) page += ".SH " + std::string(title) + "\n" + std::string(body);
  }
  return page;
}

std::string BashCompletion(const CommandEntry& root) {
  const std::vector<Path> paths = AllPaths(root);
  const std::string function = "_" + std::string(root.name) + "_complete";
  std::string script = "# bash completion for " + std::string(root.name) + "\n";
  script += function + "() {\n";
  script += "  local cur=${COMP_WORDS[COMP_CWORD]} path=" + ShellWord(root.name) + " i\n";
  // Subcommands are followed in the words typed so far; any other word
  // (an option, a value, a positional) leaves the command as it is.
  script += "  for ((i = 1; i < COMP_CWORD; i++)); do\n    case \"$path/${COMP_WORDS[i]}\" in\n";
  for (const Path& path : paths) {
    if (path.size() > 1)
      script += "      " + ShellWord(PathKey(path)) + ") path+=/${COMP_WORDS[i]} ;;\n";
  }
  script += "    esac\n  done\n";
  // The word after an option that takes a value is that value: nothing to offer.
  script += "  case \"${COMP_WORDS[COMP_CWORD-1]}\" in\n";
  std::vector<std::string> value_options;
  for (const Path& path : paths) {
    for (const OptionSpelling& option : CommandOptions(*path.back())) {
      if (!option.value_type.empty()) value_options.push_back(option.spellings.back());
    }
  }
  for (const std::string& option : value_options)
    script += "    " + ShellWord(option) + ") COMPREPLY=(); return ;;\n";
  script += "  esac\n  local words\n  case $path in\n";
  for (const Path& path : paths) {
    std::string words;
    for (const CommandEntry& subcommand : path.back()->subcommands)
      words += std::string(subcommand.name) + " ";
    for (const OptionSpelling& option : CommandOptions(*path.back())) {
      for (const std::string& spelling : option.spellings) words += spelling + " ";
    }
    words.pop_back();
    script += "    " + ShellWord(PathKey(path)) + ") words=" + ShellWord(words) + " ;;\n";
  }
  script += "  esac\n";
  script += "  mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\")\n}\n";
  script += "complete -F " + function + " " + std::string(root.name) + "\n";
  return script;
}

}  // namespace deze::cli
