/*
 * Builds the hidden name a file is written under before it takes its target's name, and later
 * reads such names back, so that cleanup can tell a leftover from other files. Both directions
 * share one alphabet and one suffix length, so they must change together.
 */
#include "platform/temporary_names.h"

#include <algorithm>
#include <random>

namespace deze::platform {
namespace {

constexpr std::string_view kSuffixCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSuffixLength = 6;

}  // namespace

std::string TemporaryNameFor(std::string_view target_name) {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kSuffixCharacters.size() - 1);
  std::string name = "." + std::string(target_name) + ".";
  for (std::size_t i = 0; i < kSuffixLength; ++i) name += kSuffixCharacters[pick(generator)];
  return name;
}

bool IsLeftoverOfPublication(std::string_view name, const NameRule& rule) {
  if (!name.starts_with('.')) return false;
  for (const std::string_view claim_suffix : {".claim", ".takeover"}) {
    if (name.ends_with(claim_suffix))
      return rule(name.substr(1, name.size() - 1 - claim_suffix.size()));
  }
  // The size is tested first because the index would wrap below zero on a shorter name.
  // ".x.md.Ab3dE9" has 12 characters, so the dot is looked for at index 5 and the rule gets the 4
  // characters "x.md".
  if (name.size() < 1 + 1 + kSuffixLength || name[name.size() - kSuffixLength - 1] != '.')
    return false;
  const std::string_view suffix = name.substr(name.size() - kSuffixLength);
  const bool random_suffix = std::all_of(suffix.begin(), suffix.end(), [](char c) {
    return kSuffixCharacters.find(c) != std::string_view::npos;
  });
  return random_suffix && rule(name.substr(1, name.size() - 2 - kSuffixLength));
}

}  // namespace deze::platform
