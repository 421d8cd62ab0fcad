#pragma once

// An environment variable set for a while: what was there before comes back at the end of the
// scope, so that one test's TEMP never leaks into the next.

#include <optional>
#include <string>

namespace testsupport {

class ScopedEnv {
  public:
    // Sets name to value, or unsets it when value is empty (std::nullopt).
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

// TEMP, under which the program makes its work folder.
class ScopedTemp : public ScopedEnv {
  public:
    explicit ScopedTemp(const std::string& folder) : ScopedEnv("TEMP", folder) {}
};

}  // namespace testsupport
