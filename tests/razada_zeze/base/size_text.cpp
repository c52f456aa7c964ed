/*
 * Tries the units from largest to smallest, so 2048 gives "2 KiB" and 1536 stays "1536 bytes".
 */
#include "base/size_text.h"

namespace base {

std::string SizeText(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kMiB = kKiB * kKiB;
  constexpr std::size_t kGiB = kMiB * kKiB;
  // Zero divides by every unit and would read "0 GiB" without this check.
  if (bytes != 0 && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes != 0 && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace base
