#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo/app/DemoOptions.h"
#include "kelvo/platform/Exceptions.h"

namespace kelvo {
namespace {

TEST(DemoOptionsTest, StepsKeepTheirCommandLineOrder) {
  const TDemoOptions options = ParseDemoOptions(
      {"--settings",  "a.ini",        "--press", "Quary",       "--click",  "12",
       "NAME",        "--type",       "",        "--type",      "Zed",      "--key",
       "Ctrl+Delete", "--answer",     "yes",     "--dump-grid", "g.tsv",    "--screenshot",
       "s.png",       "--wheel",      "-3",      "--resize",    "1200x900", "--wait",
       "go",          "--dump-state", "s.json",  "-style",      "fusion"});
  EXPECT_EQ(options.SettingsFile, "a.ini");
  const std::vector<TDemoStep> expected = {
      {skPress, "Quary"},     {skClick, "NAME", 12},
      {skType, ""},           {skType, "Zed"},
      {skKey, "Ctrl+Delete"}, {skAnswer, "yes"},
      {skDumpGrid, "g.tsv"},  {skScreenshot, "s.png"},
      {skWheel, "-3", -3},    {skResize, "1200x900", 0, 1200, 900},
      {skWait, "go"},         {skDumpState, "s.json"},
  };
  EXPECT_EQ(options.Steps, expected);
  EXPECT_EQ(options.Others, (std::vector<std::string>{"-style", "fusion"}));
  EXPECT_TRUE(options.Scripted());
  EXPECT_FALSE(ParseDemoOptions({"--settings", "a.ini"}).Scripted());
}

TEST(DemoOptionsTest, BadStepsAreRefusedWithTheirReason) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--press", "disconnect"}, "--press disconnect: there is no such button (connect, Quary)"},
      {{"--click", "0", "ID"}, "--click 0: the row is a record number (1, 2, ...)"},
      {{"--click", "x", "ID"}, "--click x: the row is a record number (1, 2, ...)"},
      {{"--click", "3"}, "--click needs a row and a column title"},
      {{"--answer", "maybe"}, "--answer maybe: the answer is yes or no"},
      {{"--key"}, "--key needs a value"},
      {{"--dump-grid", ""}, "--dump-grid needs a value"},
      {{"--resize", "1200"},
       "--resize 1200: the size is WIDTHxHEIGHT in pixels (for example 1200x900)"},
      {{"--resize", "0x900"},
       "--resize 0x900: the size is WIDTHxHEIGHT in pixels (for example 1200x900)"},
      {{"--wheel", "0"},
       "--wheel 0: the notches are a whole number, not 0 (3 scrolls down, -3 up)"},
      {{"--wait"}, "--wait needs a value"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(message);
    try {
      ParseDemoOptions(arguments);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

} // namespace
} // namespace kelvo
