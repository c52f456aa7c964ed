// pick-spec: the JSON answer for each registry state, its order and ages,
// --resolve, and registries that must be refused without being changed.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "deze_runner.h"

namespace deze_tests {
namespace {

using nlohmann::json;
using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// One registry entry as the tests describe it. The age is relative, so the expected "3 hours ago"
// texts hold whenever the tests run. A negative age puts the agent in the future.
struct Agent {
  std::string id;
  seconds age;  // how long ago it was last active
};

// Formats an instant in the form the registry uses, such as 2026-05-10T14:00:00Z. gmtime_r keeps
// the local time zone out of it, since the trailing Z promises UTC. For a four-digit year the text
// is 20 characters plus the terminator, well within the buffer.
std::string UtcTimestamp(std::chrono::sys_seconds instant) {
  const std::time_t time = std::chrono::system_clock::to_time_t(instant);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Builds a valid version 2 registry that keeps the agents in the given order, duplicates included,
// and turns each age into a timestamp counted back from the current time. The tool runs later, so
// the real age is the given one plus a moment: hours{3} still reads as 3 hours, because elapsed
// time only adds to it. Call it right before the run that reads it.
std::string RegistryOf(const std::vector<Agent>& agents) {
  const auto now = std::chrono::floor<seconds>(std::chrono::system_clock::now());
  // Starts as an explicit array because a default json value is null, and an empty agent list
  // would then be written as "ids":null instead of [].
  json ids = json::array();
  for (const Agent& agent : agents)
    ids.push_back({{"id", agent.id}, {"last_active", UtcTimestamp(now - agent.age)}});
  // last_used names the first agent listed, whatever its age, so a test can list an older agent
  // first and show that last_used does not decide the order.
  return json{{"version", 2}, {"ids", ids}, {"last_used", agents.empty() ? "" : agents.front().id}}
      .dump();
}

json PickSpec(const Sandbox& sandbox, std::vector<std::string> extra_args = {}) {
  std::vector<std::string> args = {"live", "pick-spec"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  const Outcome outcome = sandbox.Run(args);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_TRUE(outcome.out.ends_with("}\n")) << outcome.out;
  return json::parse(outcome.out);
}

// Collects one string member from each option, in the order of the answer, so that order and
// content are compared together. An option without the member, or with a value that is not a
// string, throws and fails the test.
std::vector<std::string> Members(const json& options, const char* member) {
  std::vector<std::string> values;
  for (const json& option : options) values.push_back(option.at(member).get<std::string>());
  return values;
}

// A missing registry and one with an empty list must give the same answer, so the checks run once
// for each.
TEST(PickSpec, WithoutAgentsOffersThreeDescribedStarters) {
  for (const bool registry_exists : {false, true}) {
    SCOPED_TRACE(registry_exists ? "empty registry" : "no registry");
    Sandbox sandbox;
    if (registry_exists)
      WriteBytes(sandbox.registry(), R"({"version":2,"ids":[],"last_used":null})");
    const json document = PickSpec(sandbox);
    EXPECT_EQ(document["kind"], "prompt-new");
    // Stops the test on a wrong count, because front() below needs at least one label.
    ASSERT_EQ(document["options"].size(), 3u);
    EXPECT_EQ(Members(document["options"], "label").front(), "repo-bug-handler");
    for (const std::string& description : Members(document["options"], "description")) {
      EXPECT_FALSE(description.empty());
    }
  }
}

// A fixed timestamp is enough here, since the age is not checked. The extra "note" member must not
// get in the way either.
TEST(PickSpec, OneAgentIsPickedAutomatically) {
  Sandbox sandbox;
  WriteBytes(sandbox.registry(),
             R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-05-10T14:00:00Z"}],)"
             R"("last_used":"doyle","note":"members it does not know are ignored"})");
  const json document = PickSpec(sandbox);
  EXPECT_EQ(document["kind"], "auto");
  EXPECT_EQ(document["id"], "doyle");
}

// Options are sorted by time, newest first, and equal times by id, so amy comes before zed. Ages
// are whole numbers of the largest unit that fits, with days as the largest one tested: 59 minutes
// stays in minutes, and 40 days stays in days. An agent one hour in the future sorts first but
// reads as "less than a minute ago", not as a negative age.
TEST(PickSpec, SeveralAgentsAreOfferedMostRecentFirstWithTheirAges) {
  struct Row {
    const char* name;
    std::vector<Agent> registry;
    std::vector<std::string> labels;
    std::vector<std::string> descriptions;
  };
  const std::vector<Row> rows = {
      {"file order is alphabetical",
       {{"deployah", days{5}}, {"doyle", hours{3}}, {"todlando", days{1}}},
       {"doyle", "todlando", "deployah"},
       {"last active 3 hours ago", "last active 1 day ago", "last active 5 days ago"}},
      {"equal times fall back to the id",
       {{"zed", hours{2}}, {"amy", hours{2}}, {"old", days{40}}},
       {"amy", "zed", "old"},
       {"last active 2 hours ago", "last active 2 hours ago", "last active 40 days ago"}},
      {"every unit, and a clock ahead of ours",
       {{"minute", minutes{1}},
        {"fresh", seconds{5}},
        {"future", -hours{1}},
        {"minutes", minutes{59}},
        {"hour", hours{1}}},
       {"future", "fresh", "minute", "minutes", "hour"},
       {"last active less than a minute ago", "last active less than a minute ago",
        "last active 1 minute ago", "last active 59 minutes ago", "last active 1 hour ago"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Sandbox sandbox;
    // The registry is built inside the loop so that its ages count from just before this row's
    // run.
    WriteBytes(sandbox.registry(), RegistryOf(row.registry));
    const json document = PickSpec(sandbox);
    EXPECT_EQ(document["kind"], "pick");
    EXPECT_EQ(Members(document["options"], "label"), row.labels);
    EXPECT_EQ(Members(document["options"], "description"), row.descriptions);
  }
}

// An id that cannot be resolved is still an answer: PickSpec requires exit code 0 for all three
// rows, and the failure shows only as an "error" member beside the id, which is repeated as it was
// given.
TEST(PickSpec, ResolveAnswersForKnownUnknownAndInvalidIds) {
  struct Row {
    std::string id;
    bool has_error;
  };
  for (const Row& row : {Row{"doyle", false}, Row{"stranger", true}, Row{"../etc/passwd", true}}) {
    SCOPED_TRACE(row.id);
    Sandbox sandbox;
    WriteBytes(sandbox.registry(), RegistryOf({{"doyle", hours{3}}, {"todlando", days{1}}}));
    const json document = PickSpec(sandbox, {"--resolve", row.id});
    EXPECT_EQ(document["kind"], "resolve");
    EXPECT_EQ(document["id"], row.id);
    EXPECT_EQ(document.contains("error"), row.has_error) << document;
    // The document is const, and operator[] on a const json needs the key to exist, so "error" is
    // read only where it is expected.
    if (row.has_error) {
      EXPECT_TRUE(document["error"].is_string());
    }
  }
}

// With no registry file, --resolve reports the error inside the JSON answer and still exits 0, as
// it does for an unknown id.
TEST(PickSpec, ResolveWithoutRegistryReportsAnUnknownId) {
  Sandbox sandbox;
  const json document = PickSpec(sandbox, {"--resolve", "doyle"});
  EXPECT_EQ(document["kind"], "resolve");
  EXPECT_TRUE(document["error"].is_string()) << document;
}

// The order of the checks is what is tested. This registry would end the run with exit code 1 if
// it were read, as the malformed registry test shows for a valid id, so a JSON answer with exit
// code 0 means the id was rejected first.
TEST(PickSpec, AnInvalidResolveIdNeverReadsTheRegistry) {
  Sandbox sandbox;
  WriteBytes(sandbox.registry(), "not JSON at all");
  const json document = PickSpec(sandbox, {"--resolve", "../etc/passwd"});
  EXPECT_TRUE(document["error"].is_string()) << document;
}

// Text that is UTF-8 is printed as it is, not as \u escapes.
TEST(PickSpec, Utf8InTheAnswerStaysUtf8) {
  Sandbox sandbox;
  const Outcome outcome = sandbox.Run({"live", "pick-spec", "--resolve", "caf\xc3\xa9"});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_TRUE(outcome.out.starts_with("{\"kind\":\"resolve\",\"id\":\"caf\xc3\xa9\","))
      << outcome.out;
}

// The byte ff occurs nowhere in UTF-8, and json::parse throws on it, so parsing succeeds only if
// the output no longer holds it raw. What stands in its place is left open.
TEST(PickSpec, IdBytesThatAreNotUtf8StillGiveValidJson) {
  Sandbox sandbox;
  const Outcome outcome = sandbox.Run({"live", "pick-spec", "--resolve", "bad\xff"});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(json::parse(outcome.out)["kind"], "resolve");
}

TEST(PickSpec, AMalformedRegistryIsRefusedNamedAndLeftUntouched) {
  // An empty file is malformed, unlike a missing one. The NUL rows are joined as std::string so
  // that the bytes after the NUL are kept; a reader that stopped at the NUL would accept the first
  // two of them. The later rows are valid JSON that breaks one rule each, such as the version
  // given as a string or 30 February as a date.
  const std::vector<std::string> registries = {
      "",
      "not JSON",
      R"({"version":2,"ids":[]} trailing)",
      std::string(R"({"version":2,"ids":[]})") + '\0',
      std::string(R"({"version":2,"ids":[]} )") + '\0' + "garbage{{{",
      std::string(R"({"version":2,)") + '\0' + R"("ids":[]})",
      R"([])",
      R"({"ids":[]})",
      R"({"version":1,"ids":[]})",
      R"({"version":"2","ids":[]})",
      R"({"version":2})",
      R"({"version":2,"ids":{}})",
      R"({"version":2,"ids":["doyle"]})",
      R"({"version":2,"ids":[{"last_active":"2026-05-10T14:00:00Z"}]})",
      R"({"version":2,"ids":[{"id":"../up","last_active":"2026-05-10T14:00:00Z"}]})",
      R"({"version":2,"ids":[{"id":"doyle"}]})",
      // A member of the entry's own name holds no value of it, however deep.
      R"({"version":2,"ids":[{"id":{"x":"doyle"},"last_active":"2026-05-10T14:00:00Z"}]})",
      R"({"version":2,"ids":[{"id":"doyle","last_active":["2026-05-10T14:00:00Z"]}]})",
      R"({"version":2,"ids":[{"id":"doyle","last_active":"yesterday"}]})",
      R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-02-30T14:00:00Z"}]})",
      R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-05-10 14:00:00"}]})",
      R"({"version":2,"ids":[],"last_used":5})",
  };
  // Both forms of the command must refuse the file; "doyle" is a valid id, so --resolve gets as
  // far as reading it. The first element spells out its type because the loop deduces the list's
  // element type from it.
  for (const std::vector<std::string>& extra_args :
       {std::vector<std::string>{}, {"--resolve", "doyle"}}) {
    for (const std::string& registry : registries) {
      SCOPED_TRACE(registry + (extra_args.empty() ? "" : " with --resolve"));
      Sandbox sandbox;
      WriteBytes(sandbox.registry(), registry);
      // Taken after the registry is written, so that any difference at the end comes from the run
      // itself.
      const Tree before = Snapshot(sandbox.home());
      std::vector<std::string> args = {"live", "pick-spec"};
      args.insert(args.end(), extra_args.begin(), extra_args.end());
      const Outcome outcome = sandbox.Run(args);
      EXPECT_EQ(outcome.exit_code, 1);
      EXPECT_EQ(outcome.out, "");
      EXPECT_NE(outcome.err.find(".claude/LIVE_AGENT_IDS.json"), std::string::npos) << outcome.err;
      EXPECT_EQ(Snapshot(sandbox.home()), before);
    }
  }
}

// A refusal says where in the registry and what is wrong, but never what the
// file holds (it may be a link to a file of secrets) nor the parser's
// internals.
TEST(PickSpec, RefusalsSayWhereButNeverQuoteTheRegistry) {
  struct Row {
    const char* name;
    std::string registry;
    std::string where;
  };
  // Columns count from 1. The prefix {"SECRET": takes 10 characters, so its value starts at column
  // 11, where the overlong string and number are reported. The object is level 1, so the 64th
  // bracket opens level 65, at column 10 + 64 = 74. The number 1e999 spans columns 32 to 36 and is
  // reported at its last character, and the bad UTF-8 byte is itself the 34th.
  const std::vector<Row> rows = {
      {"not JSON at all", "AWS_SECRET=abc123\nsecond line", "not valid JSON at line 1, column 1"},
      {"a bad value further down", "{\"version\":2,\n  \"ids\": [SECRET_TOKEN]}",
       "not valid JSON at line 2, column 11"},
      {"a string that is not UTF-8", "{\"version\":2,\"ids\":[{\"id\":\"SECRET\xff\"}]}",
       "not valid JSON at line 1, column 34"},
      {"a member of the wrong type",
       R"({"version":2,"ids":[{"id":"doyle","last_active":"SECRET"}]})",
       "ids[0].last_active is not a UTC time"},
      {"a number out of range", R"({"version":2,"ids":[],"SECRET":1e999})",
       "not valid JSON at line 1, column 36"},
      {"nested far too deep", "{\"SECRET\":" + std::string(100, '['),
       "nested deeper than 64 levels at line 1, column 74"},
      {"nested one level too deep",
       "{\"SECRET\":" + std::string(64, '[') + std::string(64, ']') + "}",
       "nested deeper than 64 levels at line 1, column 74"},
      {"a NUL after the document", std::string("{\"version\":2,\"ids\":[]}\n") + '\0' + "SECRET",
       "not valid JSON at line 2, column 1"},
      {"a string far too long", "{\"SECRET\":\"" + std::string(70'000, 's') + "\"}",
       "a string longer than 65536 bytes at line 1, column 11"},
      {"a number far too long", "{\"SECRET\":" + std::string(200, '1') + "}",
       "a number longer than 128 characters at line 1, column 11"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Sandbox sandbox;
    WriteBytes(sandbox.home() / "secrets", row.registry);
    // The registry is a link to another file here, so its directory has to be made before the link
    // can be.
    std::filesystem::create_directories(sandbox.registry().parent_path());
    std::filesystem::create_symlink(sandbox.home() / "secrets", sandbox.registry());
    const Outcome outcome = sandbox.Run({"live", "pick-spec"});
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(
        outcome.err.find(".claude/LIVE_AGENT_IDS.json is not a valid agent registry: " + row.where),
        std::string::npos)
        << outcome.err;
    // The first two are content of the files above; the other two are wording from the JSON
    // library's own exception messages, which would reveal that its text was passed through.
    for (const char* leak : {"SECRET", "abc123", "json.exception", "last read"}) {
      EXPECT_EQ(outcome.err.find(leak), std::string::npos) << leak << " in " << outcome.err;
    }
  }
}

// Members the registry does not define are skipped whatever they hold,
// nested containers and look-alikes of its own members included, wherever
// they stand.
TEST(PickSpec, UnknownMembersOfAnyShapeAreIgnored) {
  // The members come without their braces, so that each row can put unknown members before or
  // after them in the same entry.
  const std::string agent = R"("id":"doyle","last_active":"2026-05-10T14:00:00Z")";
  const std::vector<std::string> registries = {
      R"({"version":2,"extra":[{}],"ids":[{)" + agent + "}]}",
      R"({"extra":{"ids":[{"id":"ghost","last_active":"2026-05-10T14:00:00Z"}],"version":1},)"
      R"("version":2,"ids":[{)" +
          agent + "}]}",
      R"({"version":2,"ids":[{)" + agent +
          R"(,"meta":{"id":5,"last_active":[]}}],"x":[[[]],{"a":{}}]})",
      R"({"version":2,"ids":[{"tags":[{"id":"ghost"},[]],)" + agent +
          R"(,"n":null}],"last_used":null})",
      R"({"version":2,"ids":[{)" + agent + R"(}],"last_used":"doyle","v":[1,true,false,null,"s"]})",
      // 64 levels deep, as deep as a registry may go.
      R"({"version":2,"ids":[{)" + agent + R"(}],"deep":)" + std::string(63, '[') +
          std::string(63, ']') + "}",
  };
  for (const std::string& registry : registries) {
    SCOPED_TRACE(registry);
    Sandbox sandbox;
    WriteBytes(sandbox.registry(), registry);
    const json document = PickSpec(sandbox);
    // "auto" needs exactly one agent to be counted. A nested "ghost" taken for an entry would
    // change the kind or the id, and the nested version 1 taken for the registry's own would have
    // it refused.
    EXPECT_EQ(document["kind"], "auto");
    EXPECT_EQ(document["id"], "doyle");
  }
}

// As in any JSON object, a member named twice counts by its last value.
TEST(PickSpec, AMemberNamedTwiceCountsByItsLastValue) {
  // Earlier values must not be judged before the last one is known. In the first row version 1 and
  // [5] would each be refused alone, yet the registry passes as empty. In the last row the whole
  // first list is dropped along with its bad time, which leaves doyle as the only agent. The
  // middle rows show the reverse: a good value followed by a bad one is refused.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {R"({"version":1,"version":2,"ids":[5],"ids":[]})", R"("kind":"prompt-new")"},
      {R"({"version":2,"ids":[{"id":"doyle","id":5,"last_active":"2026-05-10T14:00:00Z"}]})",
       "ids[0].id is not a string"},
      {R"({"version":2,"ids":[],"ids":{}})", "\"ids\" is not an array"},
      {R"({"version":2,"ids":[{"id":"a","last_active":"x"}],"ids":[{"id":"doyle","last_active":"2026-05-10T14:00:00Z"}]})",
       R"("kind":"auto","id":"doyle")"},
  };
  for (const auto& [registry, expected] : rows) {
    SCOPED_TRACE(registry);
    Sandbox sandbox;
    WriteBytes(sandbox.registry(), registry);
    const Outcome outcome = sandbox.Run({"live", "pick-spec"});
    // Some rows succeed on stdout and others are refused on stderr, so the expected text is looked
    // for in both.
    EXPECT_NE((outcome.out + outcome.err).find(expected), std::string::npos)
        << outcome.out << outcome.err;
  }
}

// One id, one agent: an id listed twice is shown and resolved once, by its
// most recent entry.
TEST(PickSpec, AnIdRegisteredTwiceIsOneAgentAtItsMostRecentEntry) {
  // The older entry for doyle comes first, so taking the first match would give 5 days. The newest
  // entry sets both the age shown and the place in the order, ahead of todlando.
  Sandbox sandbox;
  WriteBytes(sandbox.registry(),
             RegistryOf({{"doyle", days{5}}, {"todlando", days{1}}, {"doyle", hours{3}}}));
  const json picked = PickSpec(sandbox);
  EXPECT_EQ(picked["kind"], "pick");
  // The parentheses around the vector keep the macro from splitting its arguments at the comma
  // inside the braces.
  EXPECT_EQ(Members(picked["options"], "label"), (std::vector<std::string>{"doyle", "todlando"}));
  EXPECT_EQ(Members(picked["options"], "description"),
            (std::vector<std::string>{"last active 3 hours ago", "last active 1 day ago"}));
  EXPECT_EQ(PickSpec(sandbox, {"--resolve", "doyle"})["description"], "last active 3 hours ago");

  // Now the newest entry comes first. Two entries with one id between them count as a single
  // agent, so the answer is "auto" and not a choice of two.
  WriteBytes(sandbox.registry(), RegistryOf({{"doyle", hours{3}}, {"doyle", days{5}}}));
  const json alone = PickSpec(sandbox);
  EXPECT_EQ(alone["kind"], "auto");
  EXPECT_EQ(alone["id"], "doyle");
}

}  // namespace
}  // namespace deze_tests
