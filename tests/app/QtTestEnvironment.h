// One QApplication for the tests of a binary that build the window in its
// own process, offscreen unless QT_QPA_PLATFORM says otherwise.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

namespace kelvo::test {

class TQtEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    application_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { application_.reset(); }

private:
  int argc_ = 1;
  char name_[16] = "kelvo-tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

// Registered by each binary's test file once: gtest owns it.
inline const auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

} // namespace kelvo::test
