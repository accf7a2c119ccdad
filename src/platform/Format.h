// printf-like formatting of message texts ("%s", "%d", "%p", "%%") that takes
// C++ values, so a 64-bit integer or a std::string is never passed through a
// C varargs list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kelvo {

// One argument of Format: its text for "%s", its number for "%d", its address for "%p".
class FormatArg {
public:
  FormatArg(std::string_view s) : kind_(Kind::Text), text_(s) {}
  FormatArg(const std::string& s) : kind_(Kind::Text), text_(s) {}
  FormatArg(const char* s) : kind_(Kind::Text), text_(s ? s : "") {}
  template <class I, class = std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>>
  FormatArg(I i) : kind_(Kind::Integer), integer_(static_cast<int64_t>(i)) {}
  FormatArg(const void* p) : kind_(Kind::Pointer), pointer_(p) {}

  std::string AsText() const;
  int64_t AsInteger() const;
  const void* AsPointer() const;

private:
  enum class Kind { Text, Integer, Pointer } kind_;
  std::string_view text_;
  int64_t integer_ = 0;
  const void* pointer_ = nullptr;
};

std::string FormatList(std::string_view format, const std::vector<FormatArg>& args);

template <class... Args> std::string Format(std::string_view format, const Args&... args) {
  return FormatList(format, std::vector<FormatArg>{FormatArg(args)...});
}

} // namespace kelvo
