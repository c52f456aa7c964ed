/*
 * Builds two texts from one list of option descriptions: a roff manual page and a bash completion
 * script. ManualPage passes what it is given through the Roff helpers, so that plain text cannot
 * act as markup, and adds its own requests and font changes around it. BashCompletion lets
 * ValueCompletion choose a shell command from the way an option's value is named. Both only return
 * strings and leave the writing to the caller.
 */
#include "harness/option_docs.h"

#include <algorithm>

namespace harness {
namespace {

// Text as roff reads it: a backslash is escaped, and a line cannot start a
// request.
std::string RoffText(std::string_view text) {
  // Only the first character can start a request, so text of several lines must go through
  // RoffLines. The zero-width \& in front keeps a leading dot or quote as text.
  std::string roff;
  for (const char c : text) roff += c == '\\' ? std::string("\\e") : std::string(1, c);
  if (!roff.empty() && (roff.front() == '.' || roff.front() == '\'')) roff.insert(0, "\\&");
  return roff;
}

// A name typed as it stands: its hyphens are minus signs in roff.
std::string RoffLiteral(std::string_view text) {
  // RoffText runs first: the other way round, the backslash of each new \- would itself be
  // escaped.
  std::string roff;
  for (const char c : RoffText(text)) roff += c == '-' ? std::string("\\-") : std::string(1, c);
  return roff;
}

// Lines as they stand, each a line of its own.
std::string RoffLines(std::string_view text) {
  std::string roff;
  std::size_t start = 0;
  while (start < text.size()) {
    // Without a further newline the end is the text's size. A closing newline therefore adds no
    // empty line: "a\n" and "a" both give one.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    roff += RoffText(text.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  return roff;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return upper;
}

// What follows an option in the completion's case of values.
std::string ValueCompletion(std::string_view value_name) {
  // The bars become spaces because compgen -W takes a word list: "pass|warn|fail" offers pass,
  // warn and fail.
  if (value_name.find('|') != std::string_view::npos) {
    std::string words(value_name);
    std::replace(words.begin(), words.end(), '|', ' ');
    return "COMPREPLY=($(compgen -W '" + words + "' -- \"$cur\"))";
  }
  if (value_name == "FILE") return "COMPREPLY=($(compgen -f -- \"$cur\"))";
  if (value_name == "DIR") return "COMPREPLY=($(compgen -d -- \"$cur\"))";
  return "COMPREPLY=()";  // a number or a pattern: nothing to offer
}

}  // namespace

std::string ManualPage(std::string_view program, std::string_view description,
                       std::span<const OptionDoc> options, std::string_view environment_help) {
  std::string page = ".TH " + RoffText(Upper(program)) + " 1 \"\" \"\" \"User Commands\"\n";
  page += ".SH NAME\n" + RoffLiteral(program) + " \\- " + RoffText(description) + "\n";
  page +=
      ".SH SYNOPSIS\n\\fB" + RoffLiteral(program) + "\\fR [\\fIOPTIONS\\fR] [\\fIFILTER\\fR...]\n";
  page +=
      ".SH DESCRIPTION\nRuns the cases whose name contains any \\fIFILTER\\fR; all cases when none "
      "is given.\n";
  page += ".SH OPTIONS\n";
  for (const OptionDoc& option : options) {
    // After .TP the next line is the tag and what follows is its indented body, so the tag must
    // stay on one line.
    page += ".TP\n";
    if (!option.short_name.empty()) page += "\\fB" + RoffLiteral(option.short_name) + "\\fR, ";
    page += "\\fB" + RoffLiteral(option.name) + "\\fR";
    if (!option.value_name.empty()) page += " \\fI" + RoffText(option.value_name) + "\\fR";
    page += "\n" + RoffLines(option.help);
  }
  // Between .nf and .fi roff keeps the line breaks, and with them the aligned columns.
  page += ".SH ENVIRONMENT\n.nf\n" + RoffLines(environment_help) + ".fi\n";
  page += ".SH EXIT STATUS\n" + RoffLines(ExitStatusHelp());
  return page;
}

std::string BashCompletion(std::string_view program, std::span<const OptionDoc> options) {
  std::string function = "_" + std::string(program) + "_complete";
  // A program "my-suite" gets the function _my_suite_complete.
  std::replace(function.begin(), function.end(), '-', '_');
  std::string words;
  std::string cases;
  for (const OptionDoc& option : options) {
    words += (words.empty() ? "" : " ") + std::string(option.name);
    if (!option.short_name.empty()) words += " " + std::string(option.short_name);
    if (!option.value_name.empty()) {
      // The case label is matched against the previous word, and the return keeps the general
      // completion below from replacing the values.
      cases += "    " + std::string(option.name) + ")\n      " +
               ValueCompletion(option.value_name) + "\n      return\n      ;;\n";
    }
  }
  // The sed command relies on --list printing "NAME: test", so a change to that format must be
  // made here too.
  return "# bash completion of " + std::string(program) + ", made from its option table\n" +
         function +
         "() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  case $prev in\n" +
         cases +
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W '" +
         words +
         "' -- \"$cur\"))\n"
         "  else\n"
         "    # The cases, as the suite being completed lists them.\n"
         "    COMPREPLY=($(compgen -W \"$(\"${COMP_WORDS[0]}\" --list 2>/dev/null | "
         "sed -n 's/: test$//p')\" -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -F " +
         function + " " + std::string(program) + "\n";
}

}  // namespace harness
