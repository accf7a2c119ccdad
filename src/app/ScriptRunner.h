// Scripted mode: runs the steps of the command line on the shown window as a
// user would take them (clicks, key presses, answers to question boxes) and
// writes the screenshots and grid dumps they ask for.
#pragma once

#include <QByteArray>
#include <QString>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "kelvo/app/DemoOptions.h"
#include "kelvo/platform/Exceptions.h"

namespace kelvo {

class TForm1;

// A step that cannot be done (no such column, no such row, no such key).
class EScriptStep : public Exception {
public:
  using Exception::Exception;
};

class TScriptRunner {
public:
  // showMessage reports what a message box would show (a file not written).
  TScriptRunner(TForm1& window, std::function<void(const std::string&)> showMessage);
  TScriptRunner(const TScriptRunner&) = delete;
  TScriptRunner& operator=(const TScriptRunner&) = delete;
  ~TScriptRunner();

  // Runs the steps in order. What a step raises is shown as the application
  // shows it; EScriptStep stops the run.
  void Run(const std::vector<TDemoStep>& steps);
  // Ends the run after the step being done (a --wait ends at once).
  void Stop() noexcept { stopped_ = true; }
  bool Stopped() const noexcept { return stopped_; }

  // The state --dump-state writes: one JSON object.
  static QByteArray StateJson(const TForm1& window);

private:
  void RunStep(const TDemoStep& step);
  void Click(int recNo, const std::string& title);
  void SendKey(int key, Qt::KeyboardModifiers modifiers, const QString& text);
  void Wheel(int notches);
  void Wait(const std::string& file);
  void Write(const std::string& file, const QByteArray& bytes, const char* what);

  TForm1& window_;
  std::function<void(const std::string&)> showMessage_;
  std::deque<bool> answers_;
  bool stopped_ = false;
};

} // namespace kelvo
