// Test support: calls through the real dispatcher, and a temporary settings
// folder per test.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/json.h"

namespace tarnelo::testing {

// One call's outcome as the page sees it: the answer body, or the rejection
// value (a JSON string).
struct CallResult {
    bool ok = false;
    std::string json;

    // The rejection message (the JSON string's text); empty for answers.
    std::string error() const;
    // The answer (or rejection) parsed.
    json::Value value() const;
};

// Calls NAME with ARGS_JSON (parsed by the same JSON reader as the page's
// calls), through dispatch_command. A name that is no command gets the
// shell's "Command NAME not found" rejection.
CallResult call(std::string_view name, std::string_view args_json = "{}");
// The same call with a raw-bytes payload.
CallResult call_bytes(std::string_view name);

// A fresh folder, removed with everything in it when destroyed.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A test with its own XDG_CONFIG_HOME (so its own settings database) and a
// scratch folder `root()` for libraries and files.
class IsolatedTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path config_home() const { return dir_.path() / "config"; }

private:
    TempDir dir_;
};

}  // namespace tarnelo::testing
