// The window program's command line: the settings file and the scripted mode
// (presses, screenshot, grid dump) that tests and machines without a display use.
#pragma once

#include <string>
#include <vector>

namespace kelvo {

struct TDemoOptions {
  std::string SettingsFile;
  std::vector<std::string> Presses; // button captions, in order
  std::string Screenshot;
  std::string DumpGrid;
  bool Help = false;
  bool Version = false;
  // Arguments that are not ours, in order (left for the windowing toolkit).
  std::vector<std::string> Others;

  // Any press, screenshot or dump asked for: run them and exit.
  bool Scripted() const { return !Presses.empty() || !Screenshot.empty() || !DumpGrid.empty(); }
};

// Raises Exception for an option without its value or a press of an unknown button.
TDemoOptions ParseDemoOptions(const std::vector<std::string>& arguments);

extern const char* const DemoUsage;

} // namespace kelvo
