/*
 * Adapts the harness's interrupt registrations to ChildHook: each call returns a Held that owns a
 * creation scope or a kill registration, so destroying the object is what ends it.
 */
#include "frame/teardown_hook.h"

#include <memory>
#include <utility>

#include "harness/cleanup_registry.h"

namespace frame {
namespace {

class Teardown final : public ChildHook {
 public:
  std::unique_ptr<Held> HoldStart() override { return std::make_unique<Creating>(); }

  std::unique_ptr<Held> Register(long long process_id, std::function<void()> kill) override {
    return std::make_unique<Registered>(process_id, std::move(kill));
  }

 private:
  struct Creating final : Held {
    harness::CreationScope scope;
  };
  struct Registered final : Held {
    Registered(long long process_id, std::function<void()> kill)
        : registration(process_id, std::move(kill)) {}
    harness::KillOnInterrupt registration;
  };
};

}  // namespace

ChildHook& TeardownHook() {
  // Holds no state of its own, so one instance serves all callers.
  static Teardown hook;
  return hook;
}

}  // namespace frame
