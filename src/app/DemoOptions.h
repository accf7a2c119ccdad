// The window program's command line: the settings file and the scripted mode,
// the steps a user takes (presses, clicks, typing, keys, answers) and the
// screenshots and grid dumps, run in command-line order.
#pragma once

#include <string>
#include <vector>

namespace kelvo {

enum TDemoStepKind { skPress, skClick, skType, skKey, skAnswer, skScreenshot, skDumpGrid };

// One step of a scripted run: Value is the caption, text, key name, answer
// ("yes"/"no") or file; a click has the record number in Row and the column
// title in Value.
struct TDemoStep {
  TDemoStepKind Kind;
  std::string Value;
  int Row = 0;

  bool operator==(const TDemoStep&) const = default;
};

struct TDemoOptions {
  std::string SettingsFile;
  std::vector<TDemoStep> Steps;
  bool Help = false;
  bool Version = false;
  // Arguments that are not ours, in order (left for the windowing toolkit).
  std::vector<std::string> Others;

  // Any step asked for: run them and exit.
  bool Scripted() const { return !Steps.empty(); }
};

// Raises Exception for an option without its value, a press of an unknown
// button, a row that is no positive number or an answer other than yes/no.
TDemoOptions ParseDemoOptions(const std::vector<std::string>& arguments);

extern const char* const DemoUsage;

} // namespace kelvo
