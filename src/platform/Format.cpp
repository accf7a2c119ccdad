#include "kelvo/platform/Format.h"

#include <cstdio>

namespace kelvo {

std::string FormatArg::AsText() const {
  switch (kind_) {
  case Kind::Text:
    return std::string(text_);
  case Kind::Integer:
    return std::to_string(integer_);
  case Kind::Pointer:
    break;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", pointer_);
  return buf;
}

int64_t FormatArg::AsInteger() const {
  switch (kind_) {
  case Kind::Integer:
    return integer_;
  case Kind::Pointer:
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer_));
  case Kind::Text:
    break;
  }
  // Text is not parsed as a number, so "%d" with a text argument prints 0.
  return 0;
}

const void* FormatArg::AsPointer() const {
  return kind_ == Kind::Pointer ? pointer_ : reinterpret_cast<const void*>(AsInteger());
}

std::string FormatList(std::string_view format, const std::vector<FormatArg>& args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    // Just one character is read after '%', so widths and precisions are not understood.
    char spec = format[++i];
    if (spec == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      // A directive without an argument is kept as written rather than read past the list.
      out += '%';
      out += spec;
      continue;
    }
    const FormatArg& arg = args[next++];
    switch (spec) {
    case 'd':
      out += std::to_string(arg.AsInteger());
      break;
    case 'p': {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%p", arg.AsPointer());
      out += buf;
      break;
    }
    // "%s" lands here together with unknown letters, which also use up an argument.
    default:
      out += arg.AsText();
      break;
    }
  }
  return out;
}

} // namespace kelvo
