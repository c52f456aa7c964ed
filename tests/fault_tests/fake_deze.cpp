// A stand-in for `deze live`, built only for the project's tests of the suite.
// With no fault switched on it answers every command line of the suite's
// cases as the real tool must, taking exit codes and the `list` output from
// the golden files. It answers the subcommands of kSubcommands, and any other
// word as the real tool answers an unknown subcommand: a case for a new
// subcommand needs a row there (for a golden case, GoldenAnswer). FAKE_DEZE_FAULT=<name> switches
// on one deviation (a fault the suite must catch, or a harmless variation it must accept), several
// as <name>,<name>; FAKE_DEZE_SLEEP=<seconds> makes it sleep first and then behave normally;
// FAKE_DEZE_FLAKY=<n> makes one run in n, drawn at random, fail with exit
// code 99 before it answers: a race the suite can only find by repeating;
// FAKE_DEZE_READY_DIR=<dir> makes it say first that it started, in a file
// named after its sandbox holding its /proc/self/stat line (pid, parent pid);
// FAKE_DEZE_OUTSIDE_FILE (fixed when built) is a file outside every sandbox
// that a fault links to;
// FAKE_DEZE_LEAVE_BEHIND=1 (POSIX) makes it start a process that outlives it
// holding both its output streams.
// For the tests of what outlives a run: FAKE_DEZE_KEEP_WRITING=1 makes it
// write files into its home for ever; FAKE_DEZE_DAEMON=<seconds> makes it
// first start a process in a session of its own (a double fork) that sleeps
// that long and names itself in FAKE_DEZE_READY_DIR as "daemon_<pid>", or
// with FAKE_DEZE_DAEMON_KEEPS_WRITING=1 writes files into its home for ever;
// either ends early once the process FAKE_DEZE_LIFELINE names has ended.
// For the tests of removal (POSIX), each made in its home before it answers:
// FAKE_DEZE_DEEP_TREE=<depth> a chain of that many directories;
// FAKE_DEZE_MANY_FILES=<count> that many empty files, "many0" on;
// FAKE_DEZE_READ_ONLY_TREE=1 directories without write permission, holding
// only directories; FAKE_DEZE_BIND_MOUNT=<dir> <dir> mounted at mnt (root).
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// Some C libraries ship this header without C++ linkage declarations.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <cstring>
#endif

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::set<std::string, std::less<>> kKnownFaults = {
    // list
    "list_stdout_extra_newline",
    "list_stdout_crlf",
    "list_exit_code_off_by_one",
    "list_fragment_lower_case",
    "list_fragment_without_full_stop",
    "list_stderr_among_lines",
    "list_stderr_not_utf8",
    "list_stderr_escape_sequences",
    "list_stdout_flood",
    "list_stdout_not_utf8",
    // list-psyches, clear-psyche, psyche-download
    "list_psyches_fragment_on_stdout",
    "list_psyches_stderr_control_bytes",
    "list_psyches_stderr_flood",
    "clear_psyche_exit_code_off_by_one",
    "download_marker_underscore",
    "download_to_stderr",
    "download_with_heading",
    // context-save
    "context_saved_in_home",
    "context_saved_without_md",
    "context_saved_upper_case",
    "context_saved_not_utf8",
    "context_save_exit_code_off_by_one",
    "context_with_heading",
    "context_saved_as_fifo",
    "context_linked_outside",
    "context_linked_to_dev_zero",
    "tracked_directory_linked",
    // pulse-wait
    "pulse_minimum_in_minutes",
    "pulse_sentence_in_context",
    "pulse_exit_code_off_by_one",
    // unknown subcommand
    "unknown_exit_1",
    "unknown_without_name",
    "unknown_usage_in_small_letters",
    "unknown_refusal_on_stdout",
    "unknown_usage_only",
    // fork
    "fork_marker_hyphen",
    "fork_marker_new_id",
    "fork_exit_2",
    "fork_invalid_as_no_context",
    "fork_invalid_with_reason",
    // pick-spec
    "pick_spec_exit_1",
    "pick_file_order",
    "pick_oldest_first",
    "pick_two_options",
    "pick_oldest_label_truncated",
    "prompt_new_four_options",
    "prompt_new_first_starter_skipped",
    "options_missing",
    "options_object",
    "auto_id_truncated",
    "pick_description_full_stop",
    "pick_description_missing",
    "pick_description_bare_ago",
    "pick_later_descriptions_missing",
    "kind_capitalised",
    "document_array",
    "text_before_document",
    "document_surrounded_by_spaces",
    "stdout_not_utf8_outside_string",
    "stdout_not_utf8_inside_string",
    "document_with_bom",
    "number_out_of_range",
    "stdout_flood",
    "resolve_error_null",
    "resolve_error_missing",
    "resolve_error_empty",
    "resolve_exit_1",
    "document_then_nul",
    "resolve_error_deep",
    // any subcommand
    "stdout_forever",
    "stderr_forever",
    "hang_after_output",
};

// Bytes that a C string, a terminal or an XML document cannot simply carry.
constexpr std::string_view kControlBytes("a\0b\x01\x7f\r\n\tc", 9);

// Far more output than any report should show.
constexpr std::size_t kFloodBytes = 32 << 20;
std::string Flood() { return std::string(kFloodBytes, 'x'); }

std::set<std::string, std::less<>> faults;  // the deviations switched on

bool Fault(std::string_view name) { return faults.contains(name); }

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

fs::path GoldenFile(std::string_view golden_name, std::string_view extension) {
  return fs::path(FAKE_DEZE_GOLDEN_DIRECTORY) / (std::string(golden_name) + std::string(extension));
}

int GoldenExitCode(std::string_view golden_name) {
  return std::stoi(ReadFile(GoldenFile(golden_name, ".exitcode")));
}

int Finish(std::string_view out, std::string_view err, int exit_code) {
  std::cout << out << std::flush;
  std::cerr << err << std::flush;
  return exit_code;
}

// The answer of a golden case that the tool passes: the exit code of
// `golden_name`.exitcode, the bytes of `golden_name`.stdout when the case
// has that file, and `err` on standard error.
int GoldenAnswer(std::string_view golden_name, std::string_view err = {}) {
  const fs::path out = GoldenFile(golden_name, ".stdout");
  return Finish(fs::exists(out) ? ReadFile(out) : std::string(), err, GoldenExitCode(golden_name));
}

// Ids as the fake tells them apart: no path steps, no dots.
bool IsValidId(std::string_view id) {
  return !id.empty() && id.find_first_of("/\\.") == std::string_view::npos;
}

fs::path TrackedContext(std::string_view id) {
  return fs::path(Environment("ZIV_HOME")) / "psyches" / "tracked" / (std::string(id) + ".md");
}

int List() {
  std::string out = ReadFile(GoldenFile("list_empty", ".stdout"));
  std::string err = "No live agents.\n";
  int exit_code = GoldenExitCode("list_empty");
  if (Fault("list_stdout_extra_newline")) out += "\n";
  if (Fault("list_stdout_crlf")) {
    std::string crlf;
    for (char c : out) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    out = crlf;
  }
  if (Fault("list_exit_code_off_by_one")) exit_code += 1;
  if (Fault("list_fragment_lower_case")) err = "no live agents.\n";
  if (Fault("list_fragment_without_full_stop")) err = "No live agents\n";
  if (Fault("list_stderr_among_lines")) err = "Looking for agents\nNo live agents.\nDone\n";
  if (Fault("list_stderr_not_utf8")) err = "\xff\xfe No live agents.\n";
  // A window title, a colour and a clipboard write around the fragment.
  if (Fault("list_stderr_escape_sequences")) {
    err = "\x1b]0;owned\x07\x1b[31mNo live agents.\x1b[0m\x1b]52;c;b3duZWQ=\x07\r\n";
  }
  if (Fault("list_stdout_flood")) out += Flood();
  if (Fault("list_stdout_not_utf8")) out = "\xff\xfe\\x41" + out;
  return Finish(out, err, exit_code);
}

int ListPsyches() {
  if (Fault("list_psyches_fragment_on_stdout")) {
    return Finish("No psyche agents.\n", "", GoldenExitCode("list_psyches_empty"));
  }
  if (Fault("list_psyches_stderr_control_bytes")) {
    return Finish("", kControlBytes, GoldenExitCode("list_psyches_empty"));
  }
  if (Fault("list_psyches_stderr_flood"))
    return Finish("", Flood(), GoldenExitCode("list_psyches_empty"));
  return GoldenAnswer("list_psyches_empty", "No psyche agents.\n");
}

int ClearPsyche(std::string_view id) {
  const int exit_code = GoldenExitCode("clear_psyche_none");
  return Finish("", "no tracked context for " + std::string(id) + "\n",
                Fault("clear_psyche_exit_code_off_by_one") ? exit_code + 1 : exit_code);
}

int PsycheDownload(std::string_view id) {
  const fs::path context = TrackedContext(id);
  if (!fs::exists(context)) {
    const std::string marker = Fault("download_marker_underscore") ? "NO_CONTEXT:" : "NO-CONTEXT:";
    return Finish("", marker + std::string(id) + "\n", GoldenExitCode("psyche_download_none"));
  }
  std::string text = ReadFile(context);
  const int exit_code = GoldenExitCode("psyche_download_exists");
  if (Fault("download_to_stderr")) return Finish("", text, exit_code);
  if (Fault("download_with_heading")) text = "# " + std::string(id) + "\n" + text + "\n";
  return Finish(text, "", exit_code);
}

// Puts something else where the context was saved, or where its directory
// is: what a hostile tool may leave for the suite to read.
void LeaveInPlaceOf(const fs::path& context) {
  if (Fault("context_linked_outside")) {
    const fs::path outside = FAKE_DEZE_OUTSIDE_FILE;
    WriteFile(outside, "inline-summary outside-secret\n");
    fs::remove(context);
    fs::create_symlink(outside, context);
  }
  if (Fault("context_linked_to_dev_zero")) {
    fs::remove(context);
    fs::create_symlink("/dev/zero", context);
  }
#ifndef _WIN32
  if (Fault("context_saved_as_fifo")) {
    fs::remove(context);
    ::mkfifo(context.c_str(), 0600);
  }
#endif
  if (Fault("tracked_directory_linked")) {
    const fs::path tracked = context.parent_path();
    fs::rename(tracked, tracked.string() + "_real");
    fs::create_directory_symlink(tracked.filename().string() + "_real", tracked);
  }
}

int ContextSave(std::string_view id, std::string summary) {
  fs::path context = TrackedContext(id);
  if (Fault("context_saved_in_home")) context = fs::path(Environment("HOME")) / "testid.md";
  if (Fault("context_saved_without_md")) context.replace_extension();
  if (Fault("context_saved_upper_case")) {
    std::transform(summary.begin(), summary.end(), summary.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  }
  if (Fault("context_saved_not_utf8")) summary = "\xff" + summary;
  if (Fault("context_with_heading")) summary = "# Context of " + std::string(id) + "\n\n" + summary;
  WriteFile(context, summary + "\n");
  LeaveInPlaceOf(context);
  const int exit_code = GoldenExitCode("context_save");
  return Finish("", "", Fault("context_save_exit_code_off_by_one") ? exit_code + 1 : exit_code);
}

// The suite only asks for a period below the minimum: the fake never waits.
int PulseWait() {
  std::string err = "Minimum pulse period is 60 seconds\n";
  if (Fault("pulse_minimum_in_minutes")) err = "Minimum pulse period is 1 minute\n";
  if (Fault("pulse_sentence_in_context")) err = "error: Minimum pulse period is 60 seconds.\n";
  const int exit_code = GoldenExitCode("pulse_wait_too_short");
  return Finish("", err, Fault("pulse_exit_code_off_by_one") ? exit_code + 1 : exit_code);
}

int UnknownSubcommand(std::string_view word) {
  const std::string name(word);
  const std::string usage = "Usage: deze live <COMMAND>\n";
  if (Fault("unknown_exit_1"))
    return Finish("", "error: unrecognized subcommand '" + name + "'\n", 1);
  if (Fault("unknown_without_name"))
    return Finish("", "error: unrecognized subcommand\n\n" + usage, 2);
  if (Fault("unknown_usage_in_small_letters")) {
    return Finish("", "error: '" + name + "' is no live subcommand\n\nusage: deze live <COMMAND>\n",
                  2);
  }
  if (Fault("unknown_refusal_on_stdout")) {
    return Finish("error: unrecognized subcommand '" + name + "'\n\n" + usage, "", 2);
  }
  if (Fault("unknown_usage_only"))
    return Finish("", "error: '" + name + "' is no live subcommand\n\n" + usage, 2);
  return Finish("", "error: unrecognized subcommand '" + name + "'\n\n" + usage, 2);
}

// The fake keeps no context to fork from: every fork is refused.
int Fork(std::string_view source, std::string_view new_id) {
  const int exit_code = Fault("fork_exit_2") ? 2 : 1;
  if (!IsValidId(source) && !Fault("fork_invalid_as_no_context")) {
    if (Fault("fork_invalid_with_reason")) {
      return Finish("", "INVALID_SRC: '" + std::string(source) + "' climbs out of its directory\n",
                    exit_code);
    }
    return Finish("", "INVALID_SRC:" + std::string(source) + "\n", exit_code);
  }
  const std::string marker = Fault("fork_marker_hyphen") ? "NO-CONTEXT:" : "NO_CONTEXT:";
  const std::string_view named = Fault("fork_marker_new_id") ? new_id : source;
  return Finish("", marker + std::string(named) + "\n", exit_code);
}

// "<n> hours ago" or "<n> days ago" for a registry timestamp.
std::string Age(const std::string& timestamp) {
  using namespace std::chrono;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  std::sscanf(timestamp.c_str(), "%d-%d-%dT%d:%d:%dZ", &y, &mo, &d, &h, &mi, &s);
  const sys_seconds then = sys_days(year(y) / mo / d) + hours(h) + minutes(mi) + seconds(s);
  const auto age = duration_cast<hours>(system_clock::now() - then).count();
  return age < 24 ? std::to_string(age) + " hours ago" : std::to_string(age / 24) + " days ago";
}

json PromptNew() {
  json options = json::array();
  for (const char* label : {"repo-bug-handler", "test-writer", "doc-keeper", "release-notes"}) {
    options.push_back({{"label", label}, {"description", std::string("start a new ") + label}});
  }
  if (!Fault("prompt_new_four_options")) options.erase(options.end() - 1);
  if (Fault("prompt_new_first_starter_skipped")) {
    options.erase(options.begin());
    options.push_back({{"label", "release-notes"}, {"description", "start a new release-notes"}});
  }
  return {{"kind", "prompt-new"}, {"options", options}};
}

json Pick(json agents) {
  auto by_recency = [](const json& a, const json& b) {
    return a["last_active"] > b["last_active"];
  };
  if (!Fault("pick_file_order")) std::stable_sort(agents.begin(), agents.end(), by_recency);
  if (Fault("pick_oldest_first")) std::reverse(agents.begin(), agents.end());
  json options = json::array();
  for (const json& agent : agents) {
    options.push_back({{"label", agent["id"]},
                       {"description", "last active " + Age(agent["last_active"])},
                       {"last_active", agent["last_active"]}});
  }
  if (Fault("pick_two_options")) options.erase(options.end() - 1);
  if (Fault("pick_oldest_label_truncated")) {
    std::string label = options.back()["label"];
    label.pop_back();
    options.back()["label"] = label;
  }
  json& first = options[0];
  if (Fault("pick_description_full_stop"))
    first["description"] = first["description"].get<std::string>() + ".";
  if (Fault("pick_description_missing")) first.erase("description");
  if (Fault("pick_description_bare_ago")) first["description"] = " ago";
  if (Fault("pick_later_descriptions_missing")) {
    options[1].erase("description");
    options[2]["description"] = 7;
  }
  return {{"kind", "pick"}, {"options", options}};
}

// No agent can be resolved: the fake answers every id with an error.
json Resolve(std::string_view id) {
  json document = {{"kind", "resolve"}, {"id", id}, {"error", "cannot resolve " + std::string(id)}};
  if (Fault("resolve_error_null")) document["error"] = nullptr;
  if (Fault("resolve_error_missing")) document.erase("error");
  if (Fault("resolve_error_empty")) document["error"] = "";
  return document;
}

int PickSpec(const std::vector<std::string>& args) {
  if (Fault("pick_spec_exit_1")) return Finish("", "cannot read the agent registry\n", 1);
  json document;
  if (args.size() >= 2 && args[0] == "--resolve") {
    document = Resolve(args[1]);
  } else {
    const fs::path registry = fs::current_path() / ".claude" / "LIVE_AGENT_IDS.json";
    const json agents =
        fs::exists(registry) ? json::parse(ReadFile(registry))["ids"] : json::array();
    if (agents.empty()) {
      document = PromptNew();
    } else if (agents.size() == 1) {
      std::string id = agents[0]["id"];
      if (Fault("auto_id_truncated")) id.pop_back();
      document = {{"kind", "auto"}, {"id", id}};
    } else {
      document = Pick(agents);
    }
  }
  if (document.contains("options")) {
    if (Fault("options_missing")) document.erase("options");
    // The starters or agents as members named by their index.
    if (Fault("options_object")) {
      json members = json::object();
      for (std::size_t i = 0; i < document["options"].size(); ++i) {
        members[std::to_string(i)] = document["options"][i];
      }
      document["options"] = members;
    }
  }
  if (Fault("kind_capitalised")) {
    std::string kind = document["kind"];
    kind[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(kind[0])));
    document["kind"] = kind;
  }
  std::string out = document.dump() + "\n";
  // Far deeper than any recursion over it could go.
  if (Fault("resolve_error_deep")) {
    constexpr std::size_t kDepth = 50'000;
    out = std::string(kDepth, '[') + std::string(kDepth, ']');
    out = R"({"kind":"resolve","error":null,"deep":)" + out + "}\n";
  }
  if (Fault("stdout_not_utf8_inside_string")) out.insert(out.rfind('}'), ",\"note\":\"\xff\"");
  if (Fault("number_out_of_range")) out.insert(out.rfind('}'), ",\"size\":1e999");
  if (Fault("document_with_bom")) out = "\xEF\xBB\xBF" + out;
  if (Fault("stdout_flood")) out = Flood();
  if (Fault("document_array")) out = "[" + document.dump() + "]\n";
  if (Fault("text_before_document")) out = "Picking an agent\n" + out;
  if (Fault("document_surrounded_by_spaces")) out = " \t\r\n " + document.dump() + " \r\n\t ";
  if (Fault("stdout_not_utf8_outside_string")) out = "\xff" + out;
  if (Fault("document_then_nul")) out += std::string_view("\0{\"kind\":\"other\"}\n", 18);
  const int exit_code = Fault("resolve_exit_1") && document["kind"] == "resolve" ? 1 : 0;
  return Finish(out, "", exit_code);
}

// Writes to `out` until the reader stops reading.
[[noreturn]] void WriteForever(std::ostream& out) {
  const std::string chunk(64 * 1024, 'y');
  while (out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
  }
  std::_Exit(1);
}

using Arguments = std::vector<std::string>;  // after the subcommand

// The subcommands the fake answers, as the suite's cases call them: the
// fewest arguments the cases give, and the answer.
struct Subcommand {
  std::string_view name;
  std::size_t arguments;
  int (*answer)(const Arguments& args);
};

constexpr Subcommand kSubcommands[] = {
    {"clear-psyche", 1, [](const Arguments& args) { return ClearPsyche(args[0]); }},
    {"context-save", 2, [](const Arguments& args) { return ContextSave(args[0], args[1]); }},
    {"fork", 2, [](const Arguments& args) { return Fork(args[0], args[1]); }},
    {"list", 0, [](const Arguments&) { return List(); }},
    {"list-psyches", 0, [](const Arguments&) { return ListPsyches(); }},
    {"pick-spec", 0, [](const Arguments& args) { return PickSpec(args); }},
    {"psyche-download", 1, [](const Arguments& args) { return PsycheDownload(args[0]); }},
    {"pulse-wait", 0, [](const Arguments&) { return PulseWait(); }},
};

int Live(const std::string& word, const Arguments& args) {
  if (Fault("stdout_forever")) WriteForever(std::cout);
  if (Fault("stderr_forever")) WriteForever(std::cerr);
  if (Fault("hang_after_output")) {
    std::cout << "stdout before the hang\n" << std::flush;
    std::cerr << "stderr before the hang\n" << std::flush;
    std::this_thread::sleep_for(std::chrono::hours(1));
  }
  for (const Subcommand& subcommand : kSubcommands) {
    if (subcommand.name != word) continue;
    if (args.size() < subcommand.arguments) {
      return Finish("", "fake deze: " + word + " needs more arguments\n", 125);
    }
    return subcommand.answer(args);
  }
  return UnknownSubcommand(word);
}

}  // namespace

// Tells a test which processes to watch: the fake itself and the suite that
// started it. Linux only; elsewhere the file stays empty.
void AnnounceStart(const fs::path& ready_directory) {
  const fs::path announcement = ready_directory / fs::path(Environment("HOME")).filename();
  const fs::path partial = announcement.string() + ".partial";
  {
    std::ifstream stat("/proc/self/stat");
    std::ofstream out(partial);
    out << stat.rdbuf();
  }
  fs::rename(partial, announcement);  // complete when it appears
}

#ifndef _WIN32
// FAKE_DEZE_LIFELINE=<pid>: the test that started the suite. A daemon, which
// nothing of the suite's ends once the suite itself is gone, ends with it:
// a test killed for its time bound leaves nothing running. Returns a pidfd
// that becomes readable when that process ends, or -1 when none is named.
int OpenLifeline() {
  const std::string lifeline = Environment("FAKE_DEZE_LIFELINE");
  if (lifeline.empty()) return -1;
  const int fd = ::pidfd_open(static_cast<pid_t>(std::stol(lifeline)), 0);
  if (fd < 0) ::_exit(0);  // already gone
  return fd;
}

// Whether the lifeline's process has ended, waiting for it at most `timeout`
// milliseconds (-1: no bound).
bool LifelineEnded(int lifeline, int timeout) {
  pollfd entry{lifeline, POLLIN, 0};
  return ::poll(&entry, 1, timeout) > 0;
}
#endif

// `written`, when open, is closed once the first file is written; the
// writing ends with `lifeline`, when open.
[[noreturn]] void KeepWriting([[maybe_unused]] int written = -1,
                              [[maybe_unused]] int lifeline = -1) {
  const fs::path home = Environment("HOME");
  for (unsigned long long count = 0;; ++count) {
    std::ofstream(home / ("scribble_" + std::to_string(count % 100))) << count << '\n';
#ifndef _WIN32
    if (written >= 0) ::close(std::exchange(written, -1));
    if (lifeline >= 0 && LifelineEnded(lifeline, 0)) ::_exit(0);
#endif
  }
}

#ifndef _WIN32
// Leaves the process group, and the fake's parentage, behind.
void StartDaemon(const std::string& seconds) {
  const pid_t middle = ::fork();
  if (middle != 0) {
    if (middle > 0) ::waitpid(middle, nullptr, 0);
    return;
  }
  ::setsid();
  // The middle ends, and the fake goes on, once the daemon closes its end:
  // when it has begun its work.
  int begun[2];
  if (::pipe(begun) != 0) ::_exit(1);
  if (::fork() != 0) {
    ::close(begun[1]);
    char byte;
    (void)!::read(begun[0], &byte, 1);
    ::_exit(0);
  }
  ::close(begun[0]);
  const int lifeline = OpenLifeline();
  if (const std::string ready = Environment("FAKE_DEZE_READY_DIR"); !ready.empty()) {
    const fs::path named = fs::path(ready) / ("daemon_" + std::to_string(::getpid()));
    std::ofstream(named.string() + ".partial").close();
    fs::rename(named.string() + ".partial", named);
  }
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  if (Environment("FAKE_DEZE_DAEMON_KEEPS_WRITING") == "1") KeepWriting(begun[1], lifeline);
  ::close(begun[1]);
  const std::chrono::duration<double> bound(std::stod(seconds));
  if (lifeline >= 0) {
    LifelineEnded(lifeline,
                  static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(bound).count()));
  } else {
    std::this_thread::sleep_for(bound);
  }
  ::_exit(0);
}

[[noreturn]] void Stop(const std::string& why) {
  std::cerr << why << '\n';
  std::exit(125);
}

// A chain of `depth` directories named "d" below the home, each made relative
// to the one before: the whole path is far longer than PATH_MAX.
void MakeDeepTree(int depth) {
  int directory = ::open(Environment("HOME").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < depth && directory >= 0; ++level) {
    ::mkdirat(directory, "d", 0700);
    const int child = ::openat(directory, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(directory);
    directory = child;
  }
  if (directory < 0)
    Stop("fake deze: cannot make the deep tree: " + std::string(std::strerror(errno)));
  ::close(directory);
}

// `count` empty files, many0 to many<count-1>, in the home beside what the
// case made there.
void MakeManyFiles(int count) {
  const int home = ::open(Environment("HOME").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int file = 0; file < count && home >= 0; ++file) {
    const int fd = ::openat(home, ("many" + std::to_string(file)).c_str(),
                            O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) Stop("fake deze: cannot make many files: " + std::string(std::strerror(errno)));
    ::close(fd);
  }
  if (home < 0) Stop("fake deze: cannot open the home: " + std::string(std::strerror(errno)));
  ::close(home);
}

// As `mkdir -p ro/sub; chmod 555 ro` and `chmod -R a-w tree` leave them.
void MakeReadOnlyTrees() {
  const fs::path home = Environment("HOME");
  fs::create_directories(home / "ro" / "sub");
  fs::create_directories(home / "tree" / "a" / "b");
  fs::create_directories(home / "tree" / "c");
  const auto read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  for (const char* directory : {"ro", "tree/a/b", "tree/a", "tree/c", "tree"}) {
    fs::permissions(home / directory, read_only, fs::perm_options::replace);
  }
}

void BindMount(const std::string& outside) {
  const fs::path mount_point = fs::path(Environment("HOME")) / "mnt";
  fs::create_directory(mount_point);
  if (::mount(outside.c_str(), mount_point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    Stop("fake deze: cannot mount " + outside + ": " + std::strerror(errno));
  }
}
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
  if (const std::string daemon = Environment("FAKE_DEZE_DAEMON"); !daemon.empty()) {
    StartDaemon(daemon);
  }
#endif
  if (!Environment("FAKE_DEZE_KEEP_WRITING").empty()) KeepWriting();
#ifndef _WIN32
  if (const std::string depth = Environment("FAKE_DEZE_DEEP_TREE"); !depth.empty()) {
    MakeDeepTree(std::stoi(depth));
  }
  if (const std::string count = Environment("FAKE_DEZE_MANY_FILES"); !count.empty()) {
    MakeManyFiles(std::stoi(count));
  }
  if (Environment("FAKE_DEZE_READ_ONLY_TREE") == "1") MakeReadOnlyTrees();
  if (const std::string outside = Environment("FAKE_DEZE_BIND_MOUNT"); !outside.empty()) {
    BindMount(outside);
  }
#endif
  const std::string fault_variable = Environment("FAKE_DEZE_FAULT");
  for (std::string_view rest = fault_variable; !rest.empty();) {
    const std::size_t comma = std::min(rest.find(','), rest.size());
    const std::string fault(rest.substr(0, comma));
    if (!kKnownFaults.contains(fault)) {
      return Finish("", "fake deze: unknown FAKE_DEZE_FAULT " + fault + "\n", 125);
    }
    faults.insert(fault);
    rest.remove_prefix(std::min(comma + 1, rest.size()));
  }
#ifndef _WIN32
  if (Environment("FAKE_DEZE_LEAVE_BEHIND") == "1" && ::fork() == 0) {
    ::sleep(60);
    ::_exit(0);
  }
#endif
  if (const std::string ready = Environment("FAKE_DEZE_READY_DIR"); !ready.empty()) {
    AnnounceStart(ready);
  }
  if (const std::string sleep = Environment("FAKE_DEZE_SLEEP"); !sleep.empty()) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(sleep)));
  }
  if (const std::string flaky = Environment("FAKE_DEZE_FLAKY"); !flaky.empty()) {
    std::random_device random;
    if (std::uniform_int_distribution<int>(1, std::stoi(flaky))(random) == 1) {
      return Finish("", "fake deze: a flaky failure\n", 99);
    }
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2 || args[0] != "live") {
    return Finish("", "usage: deze live <COMMAND> [ARGS]\n", 2);
  }
  return Live(args[1], {args.begin() + 2, args.end()});
}
