#include "kelvo/app/DemoApp.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "kelvo/app/DemoOptions.h"
#include "kelvo/app/LoginDialog.h"
#include "kelvo/app/MainWindow.h"
#include "kelvo/app/ScreenCursor.h"
#include "kelvo/app/ScriptRunner.h"
#include "kelvo/app/SignalWatcher.h"
#include "kelvo/component/KConnectionSettings.h"
#include "kelvo/core/KVersion.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/dbc/KDbcInterbase6Registration.h"
#include "kelvo/dbc/KDbcPostgreSqlRegistration.h"
#include "kelvo/platform/Exceptions.h"

namespace kelvo {

namespace {

bool HasEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// A message is one line in the scripted mode's output.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// The application's display of errors: a message box, or in the scripted mode
// one "message: <text>" line on stderr. Counts what it showed.
class TMessageDisplay {
public:
  explicit TMessageDisplay(bool scripted) : scripted_(scripted) {
    SetApplicationExceptionHandler([this](const std::exception& error) { Show(error.what()); });
  }
  TMessageDisplay(const TMessageDisplay&) = delete;
  TMessageDisplay& operator=(const TMessageDisplay&) = delete;
  ~TMessageDisplay() { SetApplicationExceptionHandler(nullptr); }

  void Show(const std::string& text) {
    ++count_;
    if (scripted_)
      std::fprintf(stderr, "message: %s\n", OneLine(text).c_str());
    else
      QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("kelvo-demo"),
                            QString::fromStdString(text));
  }
  int Count() const noexcept { return count_; }

private:
  bool scripted_;
  int count_ = 0;
};

// Registers the window's login dialog and screen cursor while it lives.
class TPlatformServices {
public:
  explicit TPlatformServices(bool interactive) {
    // A scripted run cannot ask anybody; it registers no dialog.
    if (interactive)
      SetLoginDialogProc([](const std::string& database, std::string& user, std::string& password) {
        return ExecLoginDialog(QApplication::activeWindow(), database, user, password);
      });
    SetDBScreen(&screen_);
  }
  TPlatformServices(const TPlatformServices&) = delete;
  TPlatformServices& operator=(const TPlatformServices&) = delete;
  ~TPlatformServices() {
    SetDBScreen(nullptr);
    SetLoginDialogProc(nullptr);
  }

private:
  TQtDBScreen screen_;
};

int RunWindow(const TDemoOptions& options) {
  // The command line left for Qt; QApplication keeps a reference to its count.
  std::vector<std::string> qtArguments{"kelvo-demo"};
  qtArguments.insert(qtArguments.end(), options.Others.begin(), options.Others.end());
  std::vector<char*> qtArgv;
  qtArgv.reserve(qtArguments.size() + 1);
  for (std::string& argument : qtArguments)
    qtArgv.push_back(argument.data());
  qtArgv.push_back(nullptr);
  int qtArgc = static_cast<int>(qtArguments.size());

  QApplication application(qtArgc, qtArgv.data());
  if (QApplication::arguments().size() > 1) {
    std::fprintf(stderr, "kelvo-demo: unknown argument %s\n%s",
                 QApplication::arguments().at(1).toLocal8Bit().constData(), DemoUsage);
    return 2;
  }

  TMessageDisplay display(options.Scripted());
  TKConnectionSettings settings;
  try {
    settings = ReadConnectionSettings(ResolveSettingsFile(options.SettingsFile));
  } catch (const std::exception& error) {
    display.Show(error.what());
    return 1;
  }

  TPlatformServices services(!options.Scripted());
  // A signal ends the steps, or the event loop, as closing the window would.
  TScriptRunner* runner = nullptr;
  TSignalWatcher signalWatcher([&runner](int) {
    if (runner)
      runner->Stop();
    else
      QApplication::quit();
  });
  int status = 0;
  try {
    TForm1 window(settings);
    window.show();
    if (options.Scripted()) {
      TScriptRunner script(window, [&display](const std::string& text) { display.Show(text); });
      runner = &script;
      try {
        script.Run(options.Steps);
        status = display.Count() > 0 ? 1 : 0;
      } catch (const EScriptStep& error) {
        std::fprintf(stderr, "kelvo-demo: %s\n", error.what());
        status = 2;
      }
      runner = nullptr;
    } else {
      status = QApplication::exec();
    }
    // The window and its components go here, before the framework shuts down.
  } catch (const std::exception& error) {
    display.Show(error.what());
    status = 1;
  }
  if (signalWatcher.Received() != 0) status = 128 + signalWatcher.Received();
  return status;
}

} // namespace

int RunDemo(int argc, char** argv) {
  TDemoOptions options;
  try {
    options = ParseDemoOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kelvo-demo: %s\n%s", error.what(), DemoUsage);
    return 2;
  }
  if (options.Help) {
    std::fputs(DemoUsage, stdout);
    return 0;
  }
  if (options.Version) {
    std::puts("kelvo-demo " KELVO_VERSION);
    return 0;
  }
  if (!HasEnv("QT_QPA_PLATFORM")) {
    if (options.Scripted()) {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else if (!HasEnv("DISPLAY") && !HasEnv("WAYLAND_DISPLAY")) {
      std::fprintf(stderr, "kelvo-demo: there is no display; run it scripted, for example "
                           "with --press Quary --screenshot FILE.png\n");
      return 1;
    }
  }

  // Before any thread starts, the client libraries' among them.
  TSignalWatcher::BlockSignals();
  // The registry and its drivers exist before the window; RunWindow destroys
  // the window and its components before returning, and only then are the
  // drivers deregistered (the client library goes with the process's loaders).
  // PostgreSQL first, as the registry orders its drivers.
  DriverManager();
  const TKPostgreSqlRegistration postgresql;
  const TKInterbase6Registration firebird;
  return RunWindow(options);
}

} // namespace kelvo
