#include "platform/temporary_names.h"

#include <algorithm>
#include <random>

namespace deze::platform {
namespace {

constexpr std::string_view kSuffixCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSuffixLength = 6;

// The extension of a file name, its final '.' included; empty without one.
std::string_view ExtensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
}

}  // namespace

std::string TemporaryNameFor(std::string_view target_name) {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kSuffixCharacters.size() - 1);
  std::string name = "." + std::string(target_name) + ".";
  for (std::size_t i = 0; i < kSuffixLength; ++i) name += kSuffixCharacters[pick(generator)];
  return name;
}

bool IsTemporaryNameOfKind(std::string_view name, std::string_view target_name) {
  const std::string ending = std::string(ExtensionOf(target_name)) + ".";
  // "." + at least one character of stem + ending + suffix
  if (name.size() < 2 + ending.size() + kSuffixLength || name.front() != '.') return false;
  const std::string_view suffix = name.substr(name.size() - kSuffixLength);
  const bool random_suffix = std::all_of(suffix.begin(), suffix.end(), [](char c) {
    return kSuffixCharacters.find(c) != std::string_view::npos;
  });
  return random_suffix && name.substr(0, name.size() - kSuffixLength).ends_with(ending);
}

}  // namespace deze::platform
