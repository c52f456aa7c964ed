// Cases around the tracked context of a psyche: the tool saves one, and the
// tool prints one that the case laid into the sandbox.
#pragma once

namespace cases {

void golden_context_save();
void golden_psyche_download_exists();

}  // namespace cases
