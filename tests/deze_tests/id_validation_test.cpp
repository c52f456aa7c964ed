// Every subcommand that takes an id refuses one that could not safely be a
// file name, before touching anything, and accepts the full range of good
// ids.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "deze_runner.h"

namespace deze_tests {
namespace {

const std::vector<std::string> kInvalidIds = {
    "",
    "../etc/passwd",
    "../victim",
    "..",
    ".",
    ".hidden",
    "-dash",
    "a/b",
    "a\\b",
    "a..b",
    "two words",
    "caf\xc3\xa9",
    "line\nbreak",
    std::string(65, 'x'),
    "nul",
    "CON.md",
    "com1",
    "Lpt9.x",
    "COM0",
    "lpt0.md",
    "COM\xc2\xb9",
    "lpt\xc2\xb2",
    "Com\xc2\xb3.x",
};

// Which subcommand gets the id, and how it must refuse it. "--" lets ids
// that start with '-' through the option parser to the id check.
struct Refusal {
  const char* name;
  std::vector<std::string> args_before;
  std::vector<std::string> args_after;
  int exit_code;
  const char* marker;  // on stderr, or in the JSON "error" for pick-spec
};

const std::vector<Refusal> kRefusals = {
    {"clear-psyche", {"live", "clear-psyche", "--"}, {}, 1, "invalid psyche id"},
    {"psyche-download", {"live", "psyche-download", "--"}, {}, 1, "invalid psyche id"},
    {"context-save", {"live", "context-save", "--"}, {"summary"}, 1, "invalid psyche id"},
    {"fork source", {"live", "fork", "--"}, {"origin"}, 1, "INVALID_SRC:"},
    {"fork new", {"live", "fork", "origin", "--"}, {}, 1, "INVALID_NEW:"},
    {"pick-spec --resolve", {"live", "pick-spec", "--resolve"}, {}, 0, "invalid agent id"},
};

TEST(IdValidation, InvalidIdsAreRefusedAndNothingIsTouched) {
  for (const Refusal& refusal : kRefusals) {
    for (const std::string& id : kInvalidIds) {
      SCOPED_TRACE(std::string(refusal.name) + " with id '" + id + "'");
      Sandbox sandbox;
      WriteBytes(sandbox.tracked("origin"), "origin context");
      // What "../victim" would reach if it were joined to the tracked directory.
      WriteBytes(sandbox.data_home() / "psyches" / "victim.md", "must survive");
      WriteBytes(sandbox.registry(), R"({"version":2,"ids":[],"last_used":null})");
      const Tree before = Snapshot(sandbox.home());

      std::vector<std::string> args = refusal.args_before;
      args.push_back(id);
      args.insert(args.end(), refusal.args_after.begin(), refusal.args_after.end());
      const Outcome outcome = sandbox.Run(args);

      EXPECT_EQ(outcome.exit_code, refusal.exit_code) << outcome.err;
      if (refusal.exit_code == 0) {
        const auto document = nlohmann::json::parse(outcome.out);
        EXPECT_EQ(document.value("kind", ""), "resolve");
        EXPECT_NE(document.value("error", "").find(refusal.marker), std::string::npos)
            << outcome.out;
      } else {
        EXPECT_NE(outcome.err.find(refusal.marker), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "");
      }
      EXPECT_EQ(Snapshot(sandbox.home()), before);
    }
  }
}

TEST(IdValidation, RefusalsShowControlCharactersEscaped) {
  Sandbox sandbox;
  const Outcome outcome = sandbox.Run({"live", "psyche-download", "bad\x1b[2Jid"});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find("bad\\x1b[2Jid"), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.err.find('\x1b'), std::string::npos);
}

TEST(IdValidation, ValidIdsOfEveryShapeWork) {
  for (const std::string& id : {std::string("a"), std::string(64, 'z'), std::string("A.b_c-1"),
                                std::string("nul2"), std::string("console"), std::string("x."),
                                std::string("COM10"), std::string("lpt"), std::string("Z9")}) {
    SCOPED_TRACE(id);
    Sandbox sandbox;
    ASSERT_EQ(sandbox.Run({"live", "context-save", id, "saved"}).exit_code, 0);
    EXPECT_EQ(sandbox.Run({"live", "psyche-download", id}).out, "saved");
    EXPECT_EQ(sandbox.Run({"live", "fork", id, "copy"}).exit_code, 0);
    EXPECT_EQ(sandbox.Run({"live", "list-psyches"}).out,
              id < "copy" ? id + "\ncopy\n" : "copy\n" + id + "\n");
    EXPECT_EQ(sandbox.Run({"live", "clear-psyche", id}).exit_code, 0);
    EXPECT_FALSE(std::filesystem::exists(sandbox.tracked(id)));
  }
}

// Windows reserves the port names with 0 and with the superscript digits
// too; those are refused as device names, not only for their characters.
TEST(IdValidation, EveryReservedDeviceNameIsRefusedAsOne) {
  for (const std::string& id :
       {std::string("COM0"), std::string("lpt0.md"), std::string("COM\xc2\xb9"),
        std::string("lpt\xc2\xb2"), std::string("Com\xc2\xb3.x"), std::string("aux")}) {
    SCOPED_TRACE(id);
    Sandbox sandbox;
    const Outcome outcome = sandbox.Run({"live", "context-save", id, "summary"});
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(outcome.err.find("an id must not be a reserved device name"), std::string::npos)
        << outcome.err;
  }
}

}  // namespace
}  // namespace deze_tests
