// The suite's manual page and its bash completion, made from the same
// option table as its parser and --help, when the suite is built.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "harness/options.h"

namespace harness {

// The page in roff (man(7)): name, synopsis, what it does, every option,
// the environment (`environment_help`, lines as --help shows them) and
// the exit statuses.
std::string ManualPage(std::string_view program, std::string_view description,
                       std::span<const OptionDoc> options, std::string_view environment_help);

// A bash completion of `program`: the options after "-", the values of an
// option that lists them (a|b|c), files or directories for FILE and DIR, and
// else the case names the suite lists.
std::string BashCompletion(std::string_view program, std::span<const OptionDoc> options);

}  // namespace harness
