// Tests that need files from outside the repository, such as the conformance
// suite's tunes (ZEMPLAY_CONFORMANCE_DIR, by default ../shared/conformance).
// When they are missing the test is skipped with the reason, and in
// continuous integration (CI=true) it fails: a run never passes over such a
// test in silence.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_util.h"

// Use at the top of a test body: returns from it when `directory` is missing.
#define ZEMPLAY_REQUIRE_DIRECTORY(directory, what)                                                       \
    do {                                                                                                  \
        const std::string zemplay_missing_ = std::string(what) + " not found at " + (directory) +        \
                                             " (configure with -DZEMPLAY_CONFORMANCE_DIR=DIR)";           \
        if (!std::filesystem::is_directory(directory)) {                                                 \
            if (::zemplay::test::running_in_ci()) FAIL() << zemplay_missing_;                            \
            GTEST_SKIP() << zemplay_missing_;                                                             \
        }                                                                                                 \
    } while (0)
