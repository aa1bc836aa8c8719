// Test helpers: a temporary folder removed at the end of the test, scoped environment values,
// and a fixture that points every machine-wide and per-user location into a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace testing_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Hermetic machine: LAUNCHER_SYSTEM_ROOT, HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and TMPDIR point
// into a temp folder.
class IsolatedSystemTest : public ::testing::Test {
protected:
    IsolatedSystemTest();
    TempDir root_;
    ScopedEnv sysroot_;
    ScopedEnv home_;
    ScopedEnv config_;
    ScopedEnv data_;
    ScopedEnv tmp_;
};

std::string ReadFileOrEmpty(const std::string& path);
void WriteFileOrDie(const std::string& path, const std::string& content);

}  // namespace testing_support
