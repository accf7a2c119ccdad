// Command-line numbers shared by the benchmark and the soak program.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

namespace kelvo::bench {

// The value of option as a number from 1 up; raises std::invalid_argument
// with a message naming the option otherwise.
inline int32_t PositiveNumber(const char* text, const std::string& option) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > std::numeric_limits<int32_t>::max())
    throw std::invalid_argument(option + " needs a positive number, not \"" + text + "\"");
  return static_cast<int32_t>(value);
}

} // namespace kelvo::bench
