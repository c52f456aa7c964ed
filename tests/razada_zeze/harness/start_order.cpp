#include "harness/start_order.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>
#include <string_view>

namespace harness {
namespace {

// A step of the splitmix64 generator: spreads every input bit over the result.
std::uint64_t Mix(std::uint64_t value) {
  value += 0x9e3779b97f4a7c15u;
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9u;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebu;
  return value ^ (value >> 31);
}

// FNV-1a of the name's bytes.
std::uint64_t NameHash(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

}  // namespace

std::vector<std::size_t> StartOrder(std::span<const TestCase* const> cases,
                                    std::optional<std::uint64_t> seed, int iteration) {
  std::vector<std::size_t> order(cases.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (!seed) return order;
  const std::uint64_t iteration_key = Mix(Mix(*seed) ^ static_cast<std::uint64_t>(iteration));
  std::vector<std::uint64_t> keys(cases.size());
  for (std::size_t index = 0; index < cases.size(); ++index) {
    keys[index] = Mix(iteration_key ^ NameHash(cases[index]->name));
  }
  // Equal keys (practically never) keep the given order.
  std::stable_sort(order.begin(), order.end(),
                   [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  return order;
}

std::uint64_t RandomSeed() {
  std::random_device device;
  const std::uint64_t drawn = (std::uint64_t{device()} << 32) ^ device();
  // Some platforms' random_device is deterministic; the clock differs per run.
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return Mix(drawn ^ static_cast<std::uint64_t>(now)) % 1000000;
}

}  // namespace harness
