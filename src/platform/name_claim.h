// The claim that one process holds on a name while it publishes a file
// there: the hidden file ".<name>.claim", whose record says who holds it (a
// random token, the process and its host). Every writer that publishes over
// a name takes it for its rename, and a fork that cannot take the name in
// one step also looks whether the name is free while holding it, so no
// writer renames between that look and the fork's rename. Internal to the
// platform library.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/publication_steps.h"

namespace deze::platform {

// A claim is held for a look and a rename; a holder that keeps it longer
// than this is stuck or gone.
inline constexpr std::chrono::seconds kClaimWait{5};

class NameClaim {
 public:
  // Claims `target`'s name in `directory`. While another process holds the
  // claim, waits up to kClaimWait for it to go, then throws IoError
  // ("cannot <action> <target>: another process is creating it ..."). A
  // claim whose holder has ended (its process no longer runs on this host)
  // is taken over at once, and `note` is told so. One whose holder cannot
  // be checked (another host, no readable record) goes after an hour.
  NameClaim(PublicationDirectory& directory, const Place& target, std::string_view action,
            const Note& note);
  // Removes the claim if it still holds this claim's record.
  ~NameClaim();
  NameClaim(const NameClaim&) = delete;
  NameClaim& operator=(const NameClaim&) = delete;

 private:
  bool TakeOver(const std::string& stale_record);

  PublicationDirectory& directory_;
  std::string name_;
  std::string takeover_name_;
  std::string record_;
};

// ".<target_name>.claim", and ".<target_name>.takeover", which serialises
// the taking over of a claim whose holder has ended.
std::string ClaimNameFor(std::string_view target_name);
std::string TakeoverNameFor(std::string_view target_name);

}  // namespace deze::platform
