// A clean engine on the headless kit for unit tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/gamemain.h"
#include "core/global.h"
#include "core/init.h"
#include "core/main.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "platform/kit_internal.h"
#include "script/script_vars.h"

namespace vela::test {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A settings folder of this test alone: tests run in parallel processes, and the
        // settings files of one title would otherwise be written by several at once.
        const char* previous = std::getenv("VELA_CONFIG_HOME");
        previous_config_home_ = previous != nullptr ? previous : "";
        config_home_ = (std::filesystem::temp_directory_path() /
                        ("vela-settings-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(config_home_);
        ::setenv("VELA_CONFIG_HOME", config_home_.c_str(), 1);
        // Saves and caches of this test alone too.
        data_home_ = (std::filesystem::temp_directory_path() /
                      ("vela-data-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(data_home_);
        ::setenv("VELA_DATA_HOME", data_home_.c_str(), 1);
        reset_all_units();
        kit::HeadlessOptions options;
        kit::select_backend(kit::BackendKind::Headless, options);
        g_def.screen_width = 800;
        g_def.screen_height = 600;
        kit::set_graph_mode(800, 600, 32, 60);
        ASSERT_EQ(kit::start(), 0);
    }
    void TearDown() override {
        set_error_sink(nullptr, nullptr);
        kit::shutdown();
        std::error_code ec;
        std::filesystem::remove_all(config_home_, ec);
        std::filesystem::remove_all(data_home_, ec);
        ::unsetenv("VELA_DATA_HOME");
        if (previous_config_home_.empty()) ::unsetenv("VELA_CONFIG_HOME");
        else ::setenv("VELA_CONFIG_HOME", previous_config_home_.c_str(), 1);
    }

    // The errors reported from now on, in UTF-8, into *into (until the test ends).
    static void collect_errors(std::vector<std::string>* into) {
        set_error_sink(
            [](const std::string& m, void* c) {
                static_cast<std::vector<std::string>*>(c)->push_back(kit::sjis_to_utf8(m));
            },
            into);
    }

    static kit::detail::InputCollect& in() { return kit::detail::input(); }
    static int32_t& S(int n) { return g_vars.S[static_cast<size_t>(n)]; }
    static int32_t& G(int n) { return g_vars.G[static_cast<size_t>(n)]; }

private:
    std::string config_home_, previous_config_home_, data_home_;
};

}  // namespace vela::test
