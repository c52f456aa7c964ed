// The runner's children registered with the teardown of an interrupted run
// (harness/cleanup_registry.h), for Run's hook.
#pragma once

#include "frame/process.h"

namespace frame {

// Every child started through it is killed by the teardown until its runner
// reaps it; once the teardown has begun, no child is started any more.
ChildHook& TeardownHook();

}  // namespace frame
