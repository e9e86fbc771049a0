#pragma once
// Request codes the test-only minimal effect sends when it is created and destroyed.

#include <cstdint>

constexpr int32_t kCreatedNotice = 9001;
constexpr int32_t kDestroyedNotice = 9002;
