// --list: the selected cases without running them. In text one "NAME: test"
// line each; with --format json one object per line, for tools that pick
// cases to run:
//   {"name":NAME,"ignored":BOOL,"file":FILE,"line":LINE}
#pragma once

#include <string>

#include "harness/options.h"
#include "harness/selection.h"

namespace harness {

std::string CaseList(const Selection& selection, OutputFormat format);

}  // namespace harness
