// Shared helpers of the list and drawing tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "objc/message.h"
#include "objc/runtime.h"

// Runs `body` inside its own autorelease pool and fails when objects outlive it.
template <class Body>
void expectNoLeaks(Body&& body) {
    std::int64_t before = objc_liveObjectCount();
    {
        objc::AutoreleasePool pool;
        body();
    }
    EXPECT_EQ(objc_liveObjectCount(), before) << "objects outlived the test body";
}
