#include "app/DemoOptions.h"

#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace kelvo {

const char* const DemoUsage =
    "usage: kelvo-demo [--settings FILE] [--press connect|Quary]... [--screenshot FILE.png]\n"
    "                  [--dump-grid FILE.tsv]\n"
    "       kelvo-demo --version\n"
    "Without --press, --screenshot or --dump-grid the window opens for use.\n"
    "Settings: --settings FILE, else $KELVO_DEMO_SETTINGS, else\n"
    "$XDG_CONFIG_HOME/kelvo/demo.ini (~/.config/kelvo/demo.ini).\n";

TDemoOptions ParseDemoOptions(const std::vector<std::string>& arguments) {
  TDemoOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size() || arguments[i + 1].empty())
        throw Exception(Format("%s needs a value", argument));
      return arguments[++i];
    };
    if (argument == "--settings") {
      options.SettingsFile = value();
    } else if (argument == "--press") {
      const std::string& caption = value();
      if (caption != "connect" && caption != "Quary")
        throw Exception(Format("--press %s: there is no such button (connect, Quary)", caption));
      options.Presses.push_back(caption);
    } else if (argument == "--screenshot") {
      options.Screenshot = value();
    } else if (argument == "--dump-grid") {
      options.DumpGrid = value();
    } else if (argument == "--help" || argument == "-h") {
      options.Help = true;
    } else if (argument == "--version") {
      options.Version = true;
    } else {
      options.Others.push_back(argument);
    }
  }
  return options;
}

} // namespace kelvo
