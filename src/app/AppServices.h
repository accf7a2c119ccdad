// What the application object does for every handler of the window: shows the
// errors a handler raises, and asks the yes/no questions of the controls.
// Scripted runs replace the question box with their own answers.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace kelvo {

// Runs a handler of a click, a key or a post the way the application runs one:
// what it raises goes to HandleApplicationException, and the window stays usable.
// Nothing may pass through Qt's event loop, so unknown exceptions are caught too.
void RunGuarded(const std::function<void()>& handler) noexcept;

// Looks at an error of a handler before it is shown and returns the text to
// show (the window adds what a lost connection means for the row being edited).
using TErrorReviewProc = std::function<std::string(const std::exception& error)>;
// Replaces the review (null: errors are shown as they are).
void SetErrorReviewProc(TErrorReviewProc proc);
// Shows an error the way RunGuarded does: reviewed, then handed to the application.
void ShowError(const std::exception& error);

// Answers a yes/no question; true for yes.
using TQuestionProc = std::function<bool(const std::string& text)>;
// Replaces the question box (null: the ordinary modal box comes back).
void SetQuestionProc(TQuestionProc proc);
bool AskQuestion(const std::string& text);

} // namespace kelvo
