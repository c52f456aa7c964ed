#include "cli/command_tree.h"

#include <algorithm>

#include "live/report.h"

// The words are read with the rules the tool's command line has always had,
// down to the corner cases, so that scripts see the same answers:
// - "--" makes the words after it positionals; in a subcommand that takes no
//   more positionals it instead hands the rest back to the enclosing command.
//   "++" ends a subcommand the same way.
// - "-h"/"--help" anywhere asks for help (a value or attached letters are
//   ignored, "-hx" is "-h -x"); "--version" asks for the version, and with a
//   value ("--version=yes") it is a word no command takes.
// - "-5" is a word, not an option; an option value is the next word,
//   whatever it looks like, or the text after "=".
// - On Windows "/name" and "/name:value" are options too.
// - Words no command takes are left over; a left-over word is the error the
//   person sees first, except for a refused value.
// Answers are found in this order: an option missing its value (at once),
// the version, values refused (positional checks, an option given twice),
// then help, then missing positionals or subcommands, then left-over words.
namespace deze::cli {
namespace {

constexpr std::size_t kHelpColumn = 30;

// The edit distance between two words, a swap of neighbours counting as
// one edit (optimal string alignment).
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The name closest to a mistyped word, when it is close enough to be what
// was meant: at most two edits, and fewer than half the name's letters.
// Words far longer than any name are not compared at all.
std::string ClosestName(std::string_view word, const std::vector<std::string>& names) {
  constexpr std::size_t kLongestWordCompared = 64;
  std::string closest;
  std::size_t best = 3;
  if (word.size() > kLongestWordCompared) return closest;
  for (const std::string& name : names) {
    const std::size_t distance = EditDistance(word, name);
    if (distance < best && 2 * distance < name.size()) {
      best = distance;
      closest = name;
    }
  }
  return closest;
}

// The parse state of one command of the tree.
struct Node {
  const CommandEntry* entry = nullptr;
  Node* parent = nullptr;
  std::vector<Node> children = {};
  int times_parsed = 0;
  // Subcommands entered by name, as opposed to reached after "--".
  std::vector<Node*> entered = {};
  // Words no command took, and how many of them are the "--" that made the
  // rest positionals: those are named in a message but are no error.
  std::vector<std::string> left_over = {};
  std::size_t positional_marks_left_over = 0;
  int help_requests = 0;
  bool version_requested = false;
  std::vector<std::string> positionals = {};
  std::vector<std::string> option_values = {};

  std::size_t max_entered() const { return entry->subcommands.empty() ? 0 : 1; }
  bool full() const { return max_entered() != 0 && entered.size() >= max_entered(); }
  std::size_t positionals_missing() const { return entry->positionals.size() - positionals.size(); }
};

// Makes the parse state of each subcommand below `node`, which must not
// move afterwards.
void AddChildren(Node& node) {
  node.children.resize(node.entry->subcommands.size());
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    node.children[i].entry = &node.entry->subcommands[i];
    node.children[i].parent = &node;
    AddChildren(node.children[i]);
  }
}

enum class WordKind {
  kPositionalMark,
  kSubcommandEnd,
  kSubcommand,
  kLong,
  kShort,
  kWindows,
  kPlain
};

bool ValidFirstChar(char c) { return c != '-' && c != '!' && c != ' ' && c != '\n'; }

// An option word split into its name and the value or letters attached.
struct OptionWord {
  std::string name = {};
  std::string value = {};  // after "=" (long) or ":" (Windows)
  std::string rest = {};   // letters after a short option's own
};

std::optional<OptionWord> SplitLong(const std::string& word) {
  if (word.size() <= 2 || !word.starts_with("--") || !ValidFirstChar(word[2])) return std::nullopt;
  const std::size_t equals = word.find('=');
  if (equals == std::string::npos) return OptionWord{.name = word.substr(2)};
  return OptionWord{.name = word.substr(2, equals - 2), .value = word.substr(equals + 1)};
}

std::optional<OptionWord> SplitShort(const std::string& word) {
  if (word.size() <= 1 || word[0] != '-' || !ValidFirstChar(word[1])) return std::nullopt;
  return OptionWord{.name = word.substr(1, 1), .rest = word.substr(2)};
}

std::optional<OptionWord> SplitWindows(const std::string& word) {
  if (word.size() <= 1 || word[0] != '/' || !ValidFirstChar(word[1])) return std::nullopt;
  const std::size_t colon = word.find(':');
  if (colon == std::string::npos) return OptionWord{.name = word.substr(1)};
  return OptionWord{.name = word.substr(1, colon - 1), .value = word.substr(colon + 1)};
}

// The usage error that ends parsing at once: an option without its value.
struct MissingOptionValue {
  std::string message;
};

class Parser {
 public:
  Parser(const CommandEntry& root, OptionForms forms) : root_{.entry = &root}, forms_(forms) {
    AddChildren(root_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  ParsedCommandLine Parse(int argc, const char* const* argv) {
    // Words are taken from the back.
    for (int i = argc - 1; i > 0; --i) words_.emplace_back(argv[i]);
    try {
      ++root_.times_parsed;
      bool positional_only = false;
      while (!words_.empty()) ParseWord(root_, positional_only);
    } catch (const MissingOptionValue& missing) {
      return UsageError(missing.message, false);
    }
    if (std::optional<ParsedCommandLine> answer = CheckValues(root_)) return *answer;
    if (AskedForHelp(root_, false)) return Answer(ParsedCommandLine::Request::kHelp, Innermost());
    if (std::optional<std::string> missing = MissingRequirement(root_))
      return UsageError(*missing, false);
    if (HasLeftOver(root_)) return UsageError("", false);

    const Node* command = &root_;
    while (!command->entered.empty()) command = command->entered.front();
    ParsedCommandLine parsed = Answer(ParsedCommandLine::Request::kRun, *command);
    parsed.positionals = command->positionals;
    if (!command->option_values.empty()) parsed.option_value = command->option_values.front();
    return parsed;
  }

 private:
  // The innermost command parsed, by the first parsed child at each level.
  const Node& Innermost() const {
    const Node* node = &root_;
    for (bool descended = true; descended;) {
      descended = false;
      for (const Node& child : node->children) {
        if (child.times_parsed > 0) {
          node = &child;
          descended = true;
          break;
        }
      }
    }
    return *node;
  }

  static ParsedCommandLine Answer(ParsedCommandLine::Request request, const Node& command) {
    ParsedCommandLine parsed;
    parsed.request = request;
    for (const Node* node = &command; node != nullptr; node = node->parent)
      parsed.path.push_back(node->entry);
    std::reverse(parsed.path.begin(), parsed.path.end());
    return parsed;
  }

  // A refused value speaks for itself; otherwise the first word left over
  // on the way out from the innermost command is named, else `error`.
  ParsedCommandLine UsageError(const std::string& error, bool refused_value) const {
    const Node& innermost = Innermost();
    ParsedCommandLine parsed = Answer(ParsedCommandLine::Request::kUsageError, innermost);
    parsed.error = error;
    if (refused_value) return parsed;
    for (const Node* node = &innermost; node != nullptr; node = node->parent) {
      if (node->left_over.empty()) continue;
      const std::string& word = node->left_over.front();
      const bool is_group = !innermost.entry->subcommands.empty();
      const bool is_option = word.starts_with("-");
      parsed.error =
          (is_group && !is_option ? "unrecognized subcommand '" : "unexpected argument '") +
          live::Printable(word) + "'";
      // What was meant is looked for among the names of the command that
      // kept the word.
      std::vector<std::string> names;
      if (is_option) {
        for (const OptionSpelling& option : CommandOptions(*node->entry)) {
          names.insert(names.end(), option.spellings.begin(), option.spellings.end());
        }
      } else if (!node->entry->subcommands.empty()) {
        for (const CommandEntry& subcommand : node->entry->subcommands)
          names.emplace_back(subcommand.name);
      }
      parsed.suggestion = ClosestName(word.substr(0, word.find('=')), names);
      break;
    }
    return parsed;
  }

  WordKind Classify(Node& node, const std::string& word) const {
    if (word == "--") return WordKind::kPositionalMark;
    if (IsSubcommandName(node, word)) return WordKind::kSubcommand;
    if (SplitLong(word)) return WordKind::kLong;
    if (const std::optional<OptionWord> short_option = SplitShort(word)) {
      // No option is a digit: "-5" is a word.
      const char first = short_option->name[0];
      return first >= '0' && first <= '9' ? WordKind::kPlain : WordKind::kShort;
    }
    if (forms_ == OptionForms::kPosixAndWindows && SplitWindows(word)) return WordKind::kWindows;
    if (word == "++" && node.parent != nullptr) return WordKind::kSubcommandEnd;
    return WordKind::kPlain;
  }

  // Whether `word` names a subcommand not yet entered of this command. An
  // enclosing command has entered its one subcommand already: none of its
  // names is taken there.
  static bool IsSubcommandName(Node& node, const std::string& word) {
    return !node.full() && FindChild(node, word, true) != nullptr;
  }

  static Node* FindChild(Node& node, const std::string& word, bool unused_only) {
    for (Node& child : node.children) {
      if (child.entry->name == word && (child.times_parsed == 0 || !unused_only)) return &child;
    }
    return nullptr;
  }

  // Returns false when the word belongs to an enclosing command.
  bool ParseWord(Node& node, bool& positional_only) {
    const WordKind kind = positional_only ? WordKind::kPlain : Classify(node, words_.back());
    switch (kind) {
      case WordKind::kPositionalMark:
        words_.pop_back();
        positional_only = true;
        if (node.positionals_missing() == 0 && node.parent != nullptr) return false;
        node.left_over.emplace_back("--");
        ++node.positional_marks_left_over;
        return true;
      case WordKind::kSubcommandEnd:
        words_.pop_back();
        return false;
      case WordKind::kSubcommand:
        return EnterSubcommand(node);
      case WordKind::kLong:
      case WordKind::kShort:
      case WordKind::kWindows:
        ParseOption(node, kind);
        return true;
      case WordKind::kPlain:
        return ParsePlainWord(node);
    }
    return true;
  }

  void ParseCommand(Node& node) {
    ++node.times_parsed;
    bool positional_only = false;
    while (!words_.empty() && ParseWord(node, positional_only)) {
    }
  }

  bool EnterSubcommand(Node& node) {
    Node* child = FindChild(node, words_.back(), true);
    if (child == nullptr) return false;
    words_.pop_back();
    node.entered.push_back(child);
    ParseCommand(*child);
    return true;
  }

  bool ParsePlainWord(Node& node) {
    const std::string& word = words_.back();
    if (node.positionals_missing() > 0) {
      node.positionals.push_back(word);
      words_.pop_back();
      return true;
    }
    // A subcommand's name after "--" still enters it, while there is room.
    if (Node* child = FindChild(node, word, false); child != nullptr && !node.full()) {
      words_.pop_back();
      ParseCommand(*child);
      return true;
    }
    // A sibling's name is for the enclosing command to judge.
    Node& parent = node.parent != nullptr ? *node.parent : node;
    if (Node* sibling = FindChild(parent, word, false);
        sibling != nullptr && !sibling->parent->full())
      return false;
    node.left_over.push_back(word);
    words_.pop_back();
    return true;
  }

  void ParseOption(Node& node, WordKind kind) {
    const std::string word = words_.back();
    OptionWord option = *(kind == WordKind::kLong    ? SplitLong(word)
                          : kind == WordKind::kShort ? SplitShort(word)
                                                     : SplitWindows(word));
    const auto named = [&](std::string_view long_name, std::string_view short_name) {
      if (kind == WordKind::kLong) return option.name == long_name;
      if (kind == WordKind::kShort) return !short_name.empty() && option.name == short_name;
      return option.name == long_name || (!short_name.empty() && option.name == short_name);
    };
    words_.pop_back();
    if (named("help", "h")) {
      ++node.help_requests;
    } else if (node.entry->version_flag && named("version", "") && option.value.empty()) {
      node.version_requested = true;
    } else if (!node.entry->value_option.name.empty() && named(node.entry->value_option.name, "")) {
      if (option.value.empty()) {
        if (words_.empty()) {
          throw MissingOptionValue{"--" + std::string(node.entry->value_option.name) +
                                   ": 1 required " + std::string(node.entry->value_option.type) +
                                   " missing"};
        }
        option.value = words_.back();
        words_.pop_back();
      }
      node.option_values.push_back(option.value);
      return;
    } else {
      node.left_over.push_back(word);
      return;
    }
    if (!option.rest.empty()) words_.push_back("-" + option.rest);
  }

  // The values given, each command in the tree's order.
  std::optional<ParsedCommandLine> CheckValues(Node& node) {
    if (node.version_requested) return Answer(ParsedCommandLine::Request::kVersion, Innermost());
    for (std::size_t i = 0; i < node.positionals.size() && node.entry->check_positional != nullptr;
         ++i) {
      const std::string refusal = node.entry->check_positional(node.positionals[i]);
      if (!refusal.empty()) {
        return UsageError(std::string(node.entry->positionals[i].name) + ": " + refusal, true);
      }
    }
    if (node.option_values.size() > 1) {
      return UsageError("--" + std::string(node.entry->value_option.name) +
                            ": At Most 1 required but received " +
                            std::to_string(node.option_values.size()),
                        false);
    }
    for (Node& child : node.children) {
      if (std::optional<ParsedCommandLine> answer = CheckValues(child)) return answer;
    }
    return std::nullopt;
  }

  // Help asked anywhere on the path of subcommands entered by name.
  static bool AskedForHelp(const Node& node, bool asked) {
    asked = asked || node.help_requests > 0;
    if (node.entered.empty()) return asked;
    for (const Node* child : node.entered) {
      if (AskedForHelp(*child, asked)) return true;
    }
    return false;
  }

  static std::optional<std::string> MissingRequirement(const Node& node) {
    if (node.positionals_missing() > 0) {
      return std::string(node.entry->positionals[node.positionals.size()].name) + " is required";
    }
    if (node.max_entered() > 0 && node.entered.empty()) return "A subcommand is required";
    for (const Node& child : node.children) {
      if (child.times_parsed == 0) continue;
      if (std::optional<std::string> missing = MissingRequirement(child)) return missing;
    }
    return std::nullopt;
  }

  static bool HasLeftOver(const Node& node) {
    if (node.left_over.size() > node.positional_marks_left_over) return true;
    // A command never parsed has nothing left over, nor have its children.
    for (const Node& child : node.children) {
      if (HasLeftOver(child)) return true;
    }
    return false;
  }

  Node root_;
  OptionForms forms_;
  std::vector<std::string> words_;
};

// "  <name>" padded to the help column, then the description; a name too
// long for the column gets a line of its own.
std::string HelpEntry(std::string_view name, std::string_view description) {
  std::string entry = "  " + std::string(name);
  if (entry.size() >= kHelpColumn)
    entry += "\n" + std::string(kHelpColumn, ' ');
  else
    entry.resize(kHelpColumn, ' ');
  return entry + std::string(description) + "\n";
}

}  // namespace

std::vector<OptionSpelling> CommandOptions(const CommandEntry& command) {
  std::vector<OptionSpelling> options = {
      {{"-h", "--help"}, {}, "Print this help message and exit"}};
  if (command.version_flag)
    options.push_back({{"--version"}, {}, "Display program version information and exit"});
  if (!command.value_option.name.empty()) {
    options.push_back({{"--" + std::string(command.value_option.name)},
                       command.value_option.type,
                       command.value_option.description});
  }
  return options;
}

ParsedCommandLine ParseCommandTree(const CommandEntry& root, int argc, const char* const* argv,
                                   OptionForms forms) {
  return Parser(root, forms).Parse(argc, argv);
}

std::string FullName(std::span<const CommandEntry* const> path) {
  std::string name;
  for (const CommandEntry* command : path)
    name += (name.empty() ? "" : " ") + std::string(command->name);
  return name;
}

std::string Usage(std::span<const CommandEntry* const> path) {
  const CommandEntry& command = *path.back();
  std::string usage = "Usage: " + FullName(path) + " [OPTIONS]";
  if (!command.subcommands.empty()) usage += " SUBCOMMAND";
  for (const Operand& positional : command.positionals) usage += " " + std::string(positional.name);
  return usage + "\n";
}

std::string Help(std::span<const CommandEntry* const> path) {
  const CommandEntry& command = *path.back();
  std::string help = std::string(command.description) + "\n" + Usage(path) + "\n";
  if (!command.positionals.empty()) {
    help += "Positionals:\n";
    for (const Operand& positional : command.positionals) {
      help +=
          HelpEntry(std::string(positional.name) + " " + std::string(positional.type) + " REQUIRED",
                    positional.description);
    }
    help += "\n";
  }
  help += "Options:\n";
  for (const OptionSpelling& option : CommandOptions(command)) {
    std::string names;
    for (const std::string& spelling : option.spellings)
      names += (names.empty() ? "" : ",") + spelling;
    if (!option.value_type.empty()) names += " " + std::string(option.value_type);
    help += HelpEntry(names, option.description);
  }
  help += "\n";
  if (!command.subcommands.empty()) {
    help += "Subcommands:\n";
    for (const CommandEntry& subcommand : command.subcommands)
      help += HelpEntry(subcommand.name, subcommand.description);
    help += "\n";
  }
  if (!command.footer.empty()) help += std::string(command.footer) + "\n";
  return help;
}

}  // namespace deze::cli
