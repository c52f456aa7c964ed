// Cases that run one subcommand against a sandbox holding nothing but the
// settings file and judge how the tool reports that there is nothing there.
#pragma once

namespace cases {

void golden_list_empty();
void golden_list_psyches_empty();
void golden_clear_psyche_none();
void golden_psyche_download_none();

}  // namespace cases
