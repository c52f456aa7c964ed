// Creating, owning and removing a case's sandbox home.
#include "frame/sandbox_home.h"

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include "base/hex_escape.h"
#include "base/size_text.h"
#include "frame/case_frame.h"
#include "frame/text_form.h"
#include "frame/tool.h"
#include "harness/assert.h"
#include "harness/cleanup_registry.h"
#include "platform/adopted_processes.h"
#include "platform/sandbox_copy.h"
#include "platform/sandbox_tree.h"

namespace frame {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 100;

// One generator for the process, seeded once: a random_device costs a trip
// through the hypervisor on virtual machines, too much to pay on every thread.
std::string RandomName() {
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kNameCharacters.size() - 1);
  std::string name = ".tmp";
  const std::lock_guard lock(mutex);
  for (int i = 0; i < 6; ++i) name += kNameCharacters[pick(generator)];
  return name;
}

[[noreturn]] void FailSetup(std::string_view action, const fs::path& path,
                            const std::error_code& error) {
  harness::Fail("Failed to " + std::string(action) + " " + path.string() + ": " + error.message());
}

fs::path TemporaryDirectory() {
  std::error_code error;
  fs::path directory = fs::temp_directory_path(error);
  if (error) harness::Fail("Failed to find the temporary directory: " + error.message());
  // A relative setting counts from the working directory of this moment.
  directory = fs::absolute(directory, error);
  if (error) FailSetup("resolve the temporary directory", directory, error);
  return directory;
}

void AppendJsonStringContent(std::string& out, std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          base::AppendHexDigits(byte, out);
        } else {
          out += c;
        }
    }
  }
}

// A sandbox that stayed, as the reports name it.
harness::CaseFact SandboxLeft(const std::string& path, const std::string& why) {
  return {.line = "sandbox left behind: " + path + " (" + why + ")",
          .json_member = "sandboxes_left",
          .json_fields = {{"path", path}, {"error", why}},
          .property_name = "sandbox_left",
          .property_value = path + " (" + why + ")"};
}

}  // namespace

std::string SettingsText(std::string_view tool_path) {
  std::string slashed = TextForm(tool_path);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  std::string text = R"({"env":{"DEZE":")";
  AppendJsonStringContent(text, slashed);
  text += R"(","LIVE":")";
  AppendJsonStringContent(text, slashed);
  text += R"( live"},"hooks":{}})";
  return text;
}

SandboxHome SandboxHome::Create(harness::RunContext& context) {
  const fs::path parent = TemporaryDirectory();
  const std::string settings_text = SettingsText(ToolPath());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    fs::path candidate = parent / RandomName();
    std::unique_ptr<harness::RemoveOnInterrupt> registration;
    std::optional<platform::SetupFailure> failure;
    {
      // An interrupt finds the directory either not yet made or registered.
      const harness::CreationScope creating;
      failure = platform::MakeSandboxTree(candidate, settings_text, [&] {
        registration = std::make_unique<harness::RemoveOnInterrupt>(
            candidate.string(), [candidate] { return !platform::RemoveTree(candidate); });
      });
    }
    if (!registration) {
      // Nothing was made. A taken name is the one error that draws another:
      // two cases never share a directory.
      if (failure->error == std::errc::file_exists) continue;
      FailSetup(failure->action, failure->path, failure->error);
    }
    SandboxHome home(context, std::move(candidate), std::move(registration));
    // The handle removes what was made before the case ends.
    if (failure) FailSetup(failure->action, failure->path, failure->error);
    return home;
  }
  harness::Fail("Failed to create a sandbox home in " + parent.string() + ": " +
                std::to_string(kNameAttempts) + " random names were all taken");
}

SandboxHome::SandboxHome(harness::RunContext& context, fs::path path,
                         std::unique_ptr<harness::RemoveOnInterrupt> registration)
    : context_(&context),
      path_(std::move(path)),
      remove_on_interrupt_(std::move(registration)),
      exceptions_at_creation_(std::uncaught_exceptions()) {}

SandboxHome::SandboxHome(SandboxHome&& other) noexcept
    : context_(other.context_),
      path_(std::exchange(other.path_, fs::path())),
      remove_on_interrupt_(std::move(other.remove_on_interrupt_)),
      exceptions_at_creation_(other.exceptions_at_creation_) {}

SandboxHome& SandboxHome::operator=(SandboxHome&& other) noexcept {
  if (this != &other) {
    Remove();
    context_ = other.context_;
    path_ = std::exchange(other.path_, fs::path());
    remove_on_interrupt_ = std::move(other.remove_on_interrupt_);
    exceptions_at_creation_ = other.exceptions_at_creation_;
  }
  return *this;
}

SandboxHome::~SandboxHome() { Remove(); }

// Whatever resists removal stays behind and the case's verdict does not
// change, but the case log and the reports say which sandbox stayed and why.
void SandboxHome::Remove() noexcept {
  if (path_.empty()) return;
  try {
    // None of them may write into the tree while it is removed.
    platform::EndAdoptedProcessesIn(path_.string(), kHomeVariables,
                                    std::chrono::steady_clock::now() + harness::kKillWait);
  } catch (const std::exception& error) {
    // The removal is tried all the same; what was left ends with the run.
    context_->Log(std::string("could not end the processes left in the sandbox: ") + error.what());
  }
  try {
    CaseFrame* frame = CaseFrame::Of(*context_);
    if (frame != nullptr && frame->sandbox_copy() &&
        std::uncaught_exceptions() > exceptions_at_creation_) {
      SaveCopy(*frame, *frame->sandbox_copy());
    }
  } catch (const std::exception& error) {
    context_->Log(std::string("sandbox home: could not be saved: ") + error.what());
  }
  if (std::optional<std::string> failure = platform::RemoveTree(path_)) {
    try {
      context_->Log("sandbox home: " + path_.string() + " was not removed: " + *failure);
      context_->Note(SandboxLeft(path_.string(), *failure));
    } catch (const std::bad_alloc&) {
      // No memory left to name it: it stays unnamed.
    }
  }
  remove_on_interrupt_.reset();
  path_.clear();
}

// Tells in the case log where the copy is and what it lacks; the lines to
// paste into a shell then name the copy.
void SandboxHome::SaveCopy(CaseFrame& frame, const fs::path& copy) {
  const platform::SandboxCopy saved = platform::CopySandbox(path_, copy);
  if (!saved.made) {
    context_->Log("sandbox home: not saved to " + copy.string() + ": " + saved.error.value_or("?"));
    return;
  }
  frame.moved_paths().Add(path_.string(), copy.string());
  std::string line = "sandbox home: saved to " + copy.string() + " (" +
                     std::to_string(saved.entries) + (saved.entries == 1 ? " entry" : " entries");
  if (saved.skipped > 0) {
    line += "; " + std::to_string(saved.skipped) + (saved.skipped == 1 ? " entry" : " entries") +
            " not copied, listed in " + (copy / platform::kSkippedListName).string();
  }
  context_->Log(line + ")");
  if (saved.limit_reached) {
    context_->Log("sandbox home: the copy stopped at its bound of " +
                  base::SizeText(static_cast<std::size_t>(platform::kSandboxCopyLimit)) +
                  "; what it left out is listed in " +
                  (copy / platform::kSkippedListName).string());
  }
  if (saved.error) context_->Log("sandbox home: the copy is incomplete: " + *saved.error);
}

}  // namespace frame
