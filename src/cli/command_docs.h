// The manual page and the bash completion of a command tree, made from the
// same constant tables that the parser and --help read, so that the three
// cannot disagree about what the tool accepts.
#pragma once

#include <string>
#include <string_view>

#include "cli/command_tree.h"

namespace deze::cli {

// Fixed parts of the manual page that are not about the command line: each
// is roff source of one section's body, or empty to leave the section out.
struct ManualSections {
  std::string_view environment;
  std::string_view files;
  std::string_view exit_status;
  std::string_view guarantees;
};

// The manual page of `root` in section 1, as roff with the man macros:
// NAME, SYNOPSIS, DESCRIPTION, COMMANDS, OPTIONS, then `sections`.
std::string ManualPage(const CommandEntry& root, std::string_view version,
                       const ManualSections& sections);

// A bash completion script for `root`: after `source`, `complete -p <root>`
// names its function, which offers the subcommands and options that the
// words typed so far allow.
std::string BashCompletion(const CommandEntry& root);

}  // namespace deze::cli
