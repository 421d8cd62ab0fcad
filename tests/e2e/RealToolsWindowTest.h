#pragma once

// The window running real jobs with the real tool slots: the slots of this build, sources and
// outputs in the test's own folders, the work folder under its own TEMP.

#include <QLineEdit>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "../app/AppTestSupport.h"

class RealToolsWindowTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        Window->Run->SetAppDir(std::string(QUINTARO_BIN_DIR) + "/");
        std::filesystem::create_directories(Sources());
        std::filesystem::create_directories(Outputs());
        std::filesystem::create_directories(TempPath("temp"));
        const char* temp = std::getenv("TEMP");
        savedTemp_ = temp ? std::optional<std::string>(temp) : std::nullopt;
        setenv("TEMP", TempPath("temp").c_str(), 1);
        Window->tFiles->txtOutput->setText(QString::fromStdString(Outputs()));
    }

    void TearDown() override {
        if (savedTemp_) {
            setenv("TEMP", savedTemp_->c_str(), 1);
        } else {
            unsetenv("TEMP");
        }
    }

    std::string Sources() const { return TempPath("sources"); }
    std::string Outputs() const { return TempPath("out"); }
    std::string Output(const std::string& name) const { return Outputs() + "/" + name; }
    // The job's work folder, under TEMP, ending with "/".
    std::string WorkFolder() const { return TempPath("temp/tarnok/"); }

  private:
    std::optional<std::string> savedTemp_;
};
