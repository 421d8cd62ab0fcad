#pragma once

// The window running real jobs with the real tool slots: the slots of this build, sources and
// outputs in the test's own folders, the work folder under its own TEMP.

#include <QLineEdit>
#include <filesystem>
#include <optional>
#include <string>

#include "../app/AppTestSupport.h"
#include "../support/ScopedEnv.h"

class RealToolsWindowTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        Window->Run->SetAppDir(std::string(QUINTARO_BIN_DIR) + "/");
        std::filesystem::create_directories(Sources());
        std::filesystem::create_directories(Outputs());
        std::filesystem::create_directories(TempPath("temp"));
        temp_.emplace(TempPath("temp"));
        Window->tFiles->txtOutput->setText(QString::fromStdString(Outputs()));
    }

    std::string Sources() const { return TempPath("sources"); }
    std::string Outputs() const { return TempPath("out"); }
    std::string Output(const std::string& name) const { return Outputs() + "/" + name; }
    // The job's work folder, under TEMP, ending with "/".
    std::string WorkFolder() const { return TempPath("temp/tarnok/"); }

  private:
    std::optional<testsupport::ScopedTemp> temp_;
};
