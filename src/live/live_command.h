// The subcommands of `deze live` and their arguments, as parsed from the
// command line. Ids are still raw text here: each subcommand validates them
// before use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace deze::live {

struct ListCommand {
  static constexpr std::string_view kName = "list";
};

struct ListPsychesCommand {
  static constexpr std::string_view kName = "list-psyches";
};

struct ClearPsycheCommand {
  static constexpr std::string_view kName = "clear-psyche";
  std::string id;
};

struct PsycheDownloadCommand {
  static constexpr std::string_view kName = "psyche-download";
  std::string id;
};

struct ContextSaveCommand {
  static constexpr std::string_view kName = "context-save";
  std::string id;
  std::string summary;
};

struct ForkCommand {
  static constexpr std::string_view kName = "fork";
  std::string source_id;
  std::string new_id;
};

struct PulseWaitCommand {
  static constexpr std::string_view kName = "pulse-wait";
  // A pulse paces an agent's periodic check-in; faster pacing only adds load.
  static constexpr std::int64_t kMinimumSeconds = 60;
  // A longer period is surely a slip of the keyboard.
  static constexpr std::int64_t kMaximumSeconds = 24 * 60 * 60;
  std::int64_t seconds = 0;
};

struct PickSpecCommand {
  static constexpr std::string_view kName = "pick-spec";
  std::optional<std::string> resolve_id;
};

using LiveCommand =
    std::variant<ListCommand, ListPsychesCommand, ClearPsycheCommand, PsycheDownloadCommand,
                 ContextSaveCommand, ForkCommand, PulseWaitCommand, PickSpecCommand>;

}  // namespace deze::live
