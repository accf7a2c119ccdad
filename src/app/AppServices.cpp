#include "kelvo/app/AppServices.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>

#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Components.h"
#include "kelvo/platform/Exceptions.h"

namespace kelvo {

namespace {

// Built on first call, so a hook can be set even during static initialization.
TQuestionProc& QuestionProc() {
  static TQuestionProc proc;
  return proc;
}

TErrorReviewProc& ErrorReviewProc() {
  static TErrorReviewProc proc;
  return proc;
}

} // namespace

void ShowError(const std::exception& error) {
  if (!ErrorReviewProc()) return HandleApplicationException(error);
  const std::string text = ErrorReviewProc()(error);
  // Unchanged text passes on the original object, keeping its dynamic type; reworded text travels
  // in a plain Exception.
  if (text == error.what()) return HandleApplicationException(error);
  HandleApplicationException(Exception(text));
}

// The outer try also catches what the review hook or the display throws; escaping a noexcept
// function would terminate the program.
void RunGuarded(const std::function<void()>& handler) noexcept {
  try {
    try {
      handler();
    } catch (const std::exception& error) {
      ShowError(error);
    } catch (...) {
      HandleApplicationException(Exception(MsgUnknownError));
    }
  } catch (...) {
    // Showing the message failed too; there is nobody left to tell.
    std::fputs("kelvo-demo: an error could not be shown\n", stderr);
  }
}

// An empty proc restores unreviewed messages.
void SetErrorReviewProc(TErrorReviewProc proc) {
  ErrorReviewProc() = std::move(proc);
}

void SetQuestionProc(TQuestionProc proc) {
  QuestionProc() = std::move(proc);
}

// Without a hook, any result but Yes counts as false.
bool AskQuestion(const std::string& text) {
  if (QuestionProc()) return QuestionProc()(text);
  return QMessageBox::question(QApplication::activeWindow(), QStringLiteral("Confirm"),
                               QString::fromStdString(text),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

} // namespace kelvo
