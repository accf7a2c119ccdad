#include "kelvo/app/DemoOptions.h"

#include <cerrno>
#include <cstdlib>

#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"

namespace kelvo {

const char* const DemoUsage =
    "usage: kelvo-demo [--settings FILE] [STEP]...\n"
    "       kelvo-demo --version\n"
    "Without steps the window opens for use. With steps it runs them in order\n"
    "after the window is shown, then exits (no display needed):\n"
    "  --press CAPTION       clicks the button connect or Quary\n"
    "  --click ROW COLUMN    clicks the grid's cell of record number ROW (scrolled\n"
    "                        into view first) in the column titled COLUMN\n"
    "  --type TEXT           types TEXT into the focused widget\n"
    "  --key NAME            presses a key as Qt names it: Down, Tab, Escape, Insert,\n"
    "                        F2, Ctrl+Delete, Ctrl+End, ...\n"
    "  --wheel N             turns the mouse wheel over the grid N notches (positive\n"
    "                        scrolls down, negative up)\n"
    "  --answer yes|no       answers the next question box (unanswered ones are\n"
    "                        answered no and printed as \"question: <text>\")\n"
    "  --resize WxH          resizes the window to W x H pixels (for example 1200x900)\n"
    "  --wait FILE           waits until FILE exists (at most 60 s, else exits with 2)\n"
    "  --screenshot FILE.png saves a picture of the window\n"
    "  --dump-grid FILE.tsv  writes the grid's titles and rows on screen, tab separated\n"
    "  --dump-state FILE     writes the current record, cell, editor and what is in\n"
    "                        view as one JSON object\n"
    "A message box is printed to stderr as \"message: <text>\"; the exit status is\n"
    "then 1. A step that cannot be done exits with 2. SIGTERM or SIGINT closes the\n"
    "window as closing it does and exits with 128 + the signal's number.\n"
    "Settings: --settings FILE, else $KELVO_DEMO_SETTINGS, else\n"
    "$XDG_CONFIG_HOME/kelvo/demo.ini (~/.config/kelvo/demo.ini).\n"
    "  --help                this text\n";

namespace {

// A whole number in [low, high] read from all of text; false otherwise.
bool ParseNumber(const std::string& text, long low, long high, int& value) {
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || number < low || number > high) return false;
  value = static_cast<int>(number);
  return true;
}

int ParseRow(const std::string& text) {
  int row = 0;
  if (!ParseNumber(text, 1, 1'000'000'000, row))
    throw Exception(Format("--click %s: the row is a record number (1, 2, ...)", text));
  return row;
}

TDemoStep ParseResize(const std::string& text) {
  TDemoStep step{skResize, text};
  const size_t x = text.find('x');
  if (x == std::string::npos || !ParseNumber(text.substr(0, x), 1, 16384, step.Width) ||
      !ParseNumber(text.substr(x + 1), 1, 16384, step.Height))
    throw Exception(
        Format("--resize %s: the size is WIDTHxHEIGHT in pixels (for example 1200x900)", text));
  return step;
}

} // namespace

TDemoOptions ParseDemoOptions(const std::vector<std::string>& arguments) {
  TDemoOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // --type may type nothing; every other value must be there.
    auto value = [&](bool mayBeEmpty = false) -> const std::string& {
      if (i + 1 >= arguments.size() || (!mayBeEmpty && arguments[i + 1].empty()))
        throw Exception(Format("%s needs a value", argument));
      return arguments[++i];
    };
    if (argument == "--settings") {
      options.SettingsFile = value();
    } else if (argument == "--press") {
      const std::string& caption = value();
      if (caption != "connect" && caption != "Quary")
        throw Exception(Format("--press %s: there is no such button (connect, Quary)", caption));
      options.Steps.push_back({skPress, caption});
    } else if (argument == "--click") {
      const int row = ParseRow(value());
      if (i + 1 >= arguments.size()) throw Exception("--click needs a row and a column title");
      options.Steps.push_back({skClick, arguments[++i], row});
    } else if (argument == "--type") {
      options.Steps.push_back({skType, value(true)});
    } else if (argument == "--key") {
      options.Steps.push_back({skKey, value()});
    } else if (argument == "--wheel") {
      const std::string& text = value();
      TDemoStep step{skWheel, text};
      if (!ParseNumber(text, -1000, 1000, step.Row) || step.Row == 0)
        throw Exception(Format("--wheel %s: the notches are a whole number, not 0 (3 scrolls "
                               "down, -3 up)",
                               text));
      options.Steps.push_back(step);
    } else if (argument == "--resize") {
      options.Steps.push_back(ParseResize(value()));
    } else if (argument == "--wait") {
      options.Steps.push_back({skWait, value()});
    } else if (argument == "--dump-state") {
      options.Steps.push_back({skDumpState, value()});
    } else if (argument == "--answer") {
      const std::string& answer = value();
      if (answer != "yes" && answer != "no")
        throw Exception(Format("--answer %s: the answer is yes or no", answer));
      options.Steps.push_back({skAnswer, answer});
    } else if (argument == "--screenshot") {
      options.Steps.push_back({skScreenshot, value()});
    } else if (argument == "--dump-grid") {
      options.Steps.push_back({skDumpGrid, value()});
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
