// A tree of commands described as constant data (names, positionals,
// options, help), and the parsing of an argv against it. Nothing is built at
// run time but the state of the words parsed, so a run that starts the tool
// pays only for its own command line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace deze::cli {

// A positional argument, or the value of an option, as the help shows it:
// "<name> <type> REQUIRED   <description>".
struct Operand {
  std::string_view name;
  std::string_view type;
  std::string_view description;
};

struct CommandEntry {
  std::string_view name;
  std::string_view description;
  // Each required, one word each, filled in order.
  std::span<const Operand> positionals = {};
  // An option "--<name> <value>" that may be given once; no name for none.
  Operand value_option = {};
  bool version_flag = false;
  // A command with subcommands requires exactly one of them, and has no
  // positionals: a word naming a subcommand always enters it.
  std::span<const CommandEntry> subcommands = {};
  std::string_view footer = {};
  // Checks a positional's word and may rewrite it; returns why it is
  // refused, or nothing.
  std::string (*check_positional)(std::string& word) = nullptr;
};

// What a command line asks for.
struct ParsedCommandLine {
  enum class Request { kRun, kHelp, kVersion, kUsageError };
  Request request = Request::kRun;
  // The commands entered, the root first: for kRun the command to run, for
  // kHelp the one to explain, for kUsageError the one whose usage to show.
  std::vector<const CommandEntry*> path;
  // kRun: the innermost command's positionals and its option's value.
  std::vector<std::string> positionals;
  std::optional<std::string> option_value;
  // kUsageError: what is wrong, naming the offending word, and the name of
  // a subcommand or option close to that word, when one is.
  std::string error;
  std::string suggestion;
};

// An option a command accepts, as its help, its manual page and its
// completion show it.
struct OptionSpelling {
  std::vector<std::string> spellings;  // "-h", "--help"
  std::string_view value_type;         // empty for a flag
  std::string_view description;
};

// The options of `command`, in the order its help lists them.
std::vector<OptionSpelling> CommandOptions(const CommandEntry& command);

// The option words a command line may hold: "--name", "--name=value" and
// "-n" everywhere, and on Windows "/name" and "/name:value" as well.
enum class OptionForms { kPosix, kPosixAndWindows };
inline constexpr OptionForms kNativeOptionForms =
#ifdef _WIN32
    OptionForms::kPosixAndWindows;
#else
    OptionForms::kPosix;
#endif

ParsedCommandLine ParseCommandTree(const CommandEntry& root, int argc, const char* const* argv,
                                   OptionForms forms = kNativeOptionForms);

// "deze live fork": the names along `path`.
std::string FullName(std::span<const CommandEntry* const> path);

// "Usage: deze live fork [OPTIONS] src new" and a line feed.
std::string Usage(std::span<const CommandEntry* const> path);

// The help of the innermost command of `path`.
std::string Help(std::span<const CommandEntry* const> path);

}  // namespace deze::cli
