#pragma once

// What an adapter says: its own lines under its slot name, and its tools' output passed on.

#include <string>
#include <string_view>

namespace adapter {

// The slot name the adapter reports under ("mencoder.exe"), set once by main().
void SetToolName(std::string name);
const std::string& ToolName();

// "<tool>: <message>" on standard error, on a line of its own.
void Report(const std::string& message);

// Writes all of data to a descriptor; gives up silently once the reader is gone.
void WriteAll(int fd, std::string_view data);

// Passes a tool's output on to the adapter's own, and keeps the tool's last word on an error:
// its last "Error: " line (without the prefix), else its last "what: why" line that is not
// progress or a warning.
class ErrorWatch {
  public:
    void Feed(std::string_view chunk);
    const std::string& LastError();

  private:
    void Take();
    std::string partial_;
    std::string lastError_;
    bool sawErrorLine_ = false;
};

}  // namespace adapter
