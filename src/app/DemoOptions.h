// The window program's command line: the settings file and the scripted mode,
// the steps a user takes (presses, clicks, typing, keys, the wheel, answers,
// resizing), waits, and the screenshots and dumps, run in command-line order.
#pragma once

#include <string>
#include <vector>

namespace kelvo {

enum TDemoStepKind {
  skPress,
  skClick,
  skType,
  skKey,
  skWheel,
  skAnswer,
  skResize,
  skWait,
  skScreenshot,
  skDumpGrid,
  skDumpState
};

// One step of a scripted run: Value is the caption, text, key name, answer
// ("yes"/"no") or file; a click has the record number in Row and the column
// title in Value; a wheel turn its notches in Row (positive: down); a resize
// its size in Width and Height.
struct TDemoStep {
  TDemoStepKind Kind;
  std::string Value;
  int Row = 0;
  int Width = 0;
  int Height = 0;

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
// button, a row that is no positive number, an answer other than yes/no, a
// size that is not WIDTHxHEIGHT or notches that are no whole number.
TDemoOptions ParseDemoOptions(const std::vector<std::string>& arguments);

extern const char* const DemoUsage;

} // namespace kelvo
