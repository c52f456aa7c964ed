// The agent registry that the pick-spec cases lay into the repo directory:
// repo/.claude/LIVE_AGENT_IDS.json, compact JSON with no final newline.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "frame/sandbox_home.h"

namespace cases {

// `instant` in UTC as "%Y-%m-%dT%H:%M:%SZ", the fraction of a second dropped.
std::string RegistryTimestamp(std::chrono::system_clock::time_point instant);

// "doyle" alone, active at a fixed instant.
std::string OneAgentRegistryText();

// "deployah", "doyle" and "todlando" (file order), active 5 days, 3 hours and
// 1 day before `now`.
std::string ThreeAgentRegistryText(std::chrono::system_clock::time_point now);

// Write the registry beneath the repo directory of `home`, creating it and
// its `.claude`, as a file the case seeded. The three-agent seeding reads the
// clock once.
void SeedOneAgentRegistry(frame::SandboxHome& home);
void SeedThreeAgentRegistry(frame::SandboxHome& home);

}  // namespace cases
