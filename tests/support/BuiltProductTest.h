#pragma once
// Tests of the built product library, opened as a host opens it and answered by a recording host.

#include "tests/support/PluginLibrary.h"
#include "tests/support/RecordingHost.h"

#include <gtest/gtest.h>

class BuiltProductTest : public ::testing::Test {
protected:
    PluginLibrary library{PluginLibrary::builtPath("sonavilla")};
    RecordingHost host;

    void SetUp() override { ASSERT_NE(library.entry(), nullptr) << library.error(); }
};
