// A clean engine on the headless kit for unit tests.
#pragma once

#include <gtest/gtest.h>

#include "core/gamemain.h"
#include "core/global.h"
#include "core/init.h"
#include "core/main.h"
#include "platform/kit.h"
#include "platform/kit_internal.h"
#include "script/script_vars.h"

namespace vela::test {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all_units();
        kit::HeadlessOptions options;
        kit::select_backend(kit::BackendKind::Headless, options);
        g_def.screen_width = 800;
        g_def.screen_height = 600;
        kit::set_graph_mode(800, 600, 32, 60);
        ASSERT_EQ(kit::start(), 0);
    }
    void TearDown() override { kit::shutdown(); }

    static kit::detail::InputCollect& in() { return kit::detail::input(); }
    static int32_t& S(int n) { return g_vars.S[static_cast<size_t>(n)]; }
    static int32_t& G(int n) { return g_vars.G[static_cast<size_t>(n)]; }
};

}  // namespace vela::test
