// The child's environment: the suite's own, with HOME, USERPROFILE and
// ZIV_HOME replaced whatever the letter case of the suite's names; and
// DEZE_BINARY read as the UTF-16 text that Windows keeps, or refused.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>
#include <vector>

#include "frame/process.h"
#include "frame/tool.h"
#include "platform/environment.h"
#include "platform/environment_block_windows.h"
#include "probe_support.h"

namespace {

using windows_tests::ProbeCommand;
using windows_tests::Records;
using windows_tests::ScopedEnv;

// Works byte by byte on its own copy. The cast to unsigned char is needed because toupper is
// undefined for negative values, which bytes of non-ASCII text can be when char is signed.
std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The entries, each ended by a NUL, and the NUL that ends the block.
std::wstring Block(std::initializer_list<std::wstring_view> entries) {
  std::wstring block;
  for (std::wstring_view entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  // Block({L"A=1"}) is thus A=1 followed by two NULs, while a list without entries gives a single
  // NUL.
  block.push_back(L'\0');
  return block;
}

TEST(EnvironmentBlock, OverridesReplaceNamesOfAnyCaseAndTheBlockIsSortedWithoutRegardToCase) {
  const std::wstring inherited =
      Block({L"=C:=C:\\suite", L"Path=C:\\bin", L"home=suite", L"Zeta=last", L"ziv_home=suite ziv",
             L"UserProfile=suite profile", L"HOME=second copy"});
  EXPECT_EQ(platform::EnvironmentBlock(inherited.c_str(), {{L"HOME", L"C:\\sandbox"},
                                                           {L"USERPROFILE", L"C:\\sandbox"},
                                                           {L"ZIV_HOME", L"C:\\sandbox\\.ziv"}}),
            Block({L"=C:=C:\\suite", L"HOME=C:\\sandbox", L"Path=C:\\bin",
                   L"USERPROFILE=C:\\sandbox", L"Zeta=last", L"ZIV_HOME=C:\\sandbox\\.ziv"}));
}

TEST(EnvironmentBlock, EmptyBlockStillEndsWithTwoNuls) {
  // The length is given because a string built from the pointer alone would stop at the first NUL
  // and be empty.
  EXPECT_EQ(platform::EnvironmentBlock(L"\0", {}), std::wstring(L"\0\0", 2));
  EXPECT_EQ(platform::EnvironmentBlock(L"\0", {{L"A", L"1"}}), Block({L"A=1"}));
}

TEST(Run, OverridesReachTheChildOnceAndTheRestIsInherited) {
  // Windows matches variable names without regard to case, so these lower-case and mixed-case
  // names stand for the variables overridden below. The objects have to live until the child has
  // started, as it inherits the environment of that moment.
  ScopedEnv home(L"home", L"suite home");
  ScopedEnv ziv(L"Ziv_Home", L"suite ziv");
  ScopedEnv other(L"WINDOWS_TESTS_INHERITED", L"kept as it is, caf\u00e9");
  frame::Command command = ProbeCommand({"--env"});
  const std::string sandbox = "C:\\sandbox caf\xC3\xA9";
  command.env_overrides = {
      {"HOME", sandbox}, {"USERPROFILE", sandbox}, {"ZIV_HOME", sandbox + "\\.ziv"}};
  // Zero seconds means that the run has no time bound.
  const std::vector<std::string> env =
      Records(frame::Run(command, std::chrono::seconds(0)).stdout_bytes, "env");

  // Gathers every match and not just the first, so a variable that reached the child twice gives
  // two elements and fails the comparison. The name has to be passed in upper case.
  auto entries_named = [&env](const std::string& name) {
    std::vector<std::string> found;
    for (const std::string& entry : env) {
      // The search starts at the second character so that an equals sign at the front stays part
      // of the name: =C:=C:\suite gives =C:.
      if (UpperCase(entry.substr(0, entry.find('=', 1))) == name) found.push_back(entry);
    }
    return found;
  };
  EXPECT_EQ(entries_named("HOME"), std::vector<std::string>{"HOME=" + sandbox});
  EXPECT_EQ(entries_named("USERPROFILE"), std::vector<std::string>{"USERPROFILE=" + sandbox});
  EXPECT_EQ(entries_named("ZIV_HOME"), std::vector<std::string>{"ZIV_HOME=" + sandbox + "\\.ziv"});
  EXPECT_EQ(entries_named("WINDOWS_TESTS_INHERITED"),
            std::vector<std::string>{"WINDOWS_TESTS_INHERITED=kept as it is, caf\xC3\xA9"});
  // The suite's own environment is left alone.
  EXPECT_EQ(platform::EnvironmentValue("HOME"), "suite home");
}

TEST(ToolPath, DezeBinaryIsReadAsUtf16) {
  struct Row {
    const wchar_t* value;  // nullptr: unset
    std::string tool_path;
  };
  // An unset variable gives the default path, while one set to an empty text gives an empty path
  // and not the default. The emoji is a surrogate pair in UTF-16 and has to come out as one
  // four-byte UTF-8 sequence.
  const Row rows[] = {
      {nullptr, WINDOWS_TESTS_DEFAULT_TOOL_PATH},
      {L"C:\\tools\\d\u00e9ze.exe", "C:\\tools\\d\xC3\xA9ze.exe"},
      {L"C:\\tools\\\U0001F600.exe", "C:\\tools\\\xF0\x9F\x98\x80.exe"},
      {L"", ""},
  };
  for (const Row& row : rows) {
    // Made anew for each row, so the earlier value is back before the next row sets its own.
    ScopedEnv deze_binary(L"DEZE_BINARY", row.value);
    EXPECT_EQ(frame::ToolPath(), row.tool_path) << "row with tool path " << row.tool_path;
  }
}

// An unpaired surrogate is no Unicode text: never taken for unset, the suite
// refuses it at start and names the variable.
TEST(ToolPath, DezeBinaryWithAnUnpairedSurrogateStopsTheSuite) {
  // D800 is the first half of a surrogate pair, but a full stop follows instead of the second
  // half.
  ScopedEnv deze_binary(L"DEZE_BINARY", L"C:\\tools\\\xD800.exe");
  EXPECT_THROW(frame::ToolPath(), platform::UnrepresentableValue);
  frame::Command command;
  // The suite runs as a child and inherits the bad value, since ScopedEnv changes this process's
  // environment.
  command.program = WINDOWS_TESTS_SUITE;
  command.args = {"--exact", "golden_list_empty"};
  const frame::RunResult result = frame::Run(command, std::chrono::seconds(0));
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(
      result.stderr_bytes.find("error: the environment variable DEZE_BINARY is not valid UTF-16"),
      std::string::npos)
      << result.stderr_bytes;
  // The refusal comes before any report has been printed.
  EXPECT_EQ(result.stdout_bytes, "");
}

}  // namespace
