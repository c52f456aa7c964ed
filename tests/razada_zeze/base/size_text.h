// Sizes in messages, as people give them.
#pragma once

#include <cstddef>
#include <string>

namespace base {

// "16 MiB", "4 KiB" or "1000 bytes": the largest unit that divides the size.
std::string SizeText(std::size_t bytes);

}  // namespace base
