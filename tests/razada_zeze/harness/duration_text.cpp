/*
 * Leaves the rounding to snprintf: 1.26 seconds with one decimal gives "1.3".
 */
#include "harness/duration_text.h"

#include <cstdio>

namespace harness {

std::string SecondsText(std::chrono::duration<double> duration, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, duration.count());
  return text;
}

}  // namespace harness
