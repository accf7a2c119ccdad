#include "DemoRunner.h"

#include <sstream>

#include "support/KTestProcess.h"

namespace kelvo::test {

const char* const DemoProgram = KELVO_DEMO_PROGRAM;
const char* const DemoScript = KELVO_SOURCE_DIR "/tools/demo";

TRun RunDemo(const TTempDir& dir, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment,
             const std::function<void(int pid)>& whileRunning) {
  return RunProgram(DemoProgram, dir, arguments, environment, whileRunning);
}

TRun RunProgram(const std::string& program, const TTempDir& dir,
                const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment,
                const std::function<void(int pid)>& whileRunning) {
  TProcessOptions options;
  options.Drop = {"KELVO_", "QT_QPA_PLATFORM=", "DISPLAY=",       "WAYLAND_DISPLAY=",
                  "HOME=",  "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME="};
  options.Add = {"HOME=" + dir.Path()};
  options.Add.insert(options.Add.end(), environment.begin(), environment.end());
  options.WorkDir = dir.Path();
  options.WhileRunning = whileRunning;
  const TProcessResult result = kelvo::test::RunProgram(program, arguments, options);

  TRun run;
  run.Status = result.Status;
  run.Stdout = result.Stdout;
  run.Stderr = result.Stderr;
  run.Ended = result.Ended;
  std::istringstream lines(run.Stderr);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("message: ", 0) == 0) run.Messages.push_back(line.substr(9));
  return run;
}

} // namespace kelvo::test
