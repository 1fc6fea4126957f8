// What several benchmarks share: a scratch folder of their own, removed when the run ends; the
// milliseconds since a time point against the 16.7 ms of a frame; and a headless 1280 x 720 title
// with the demo's font settings, started in such a folder.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/global.h"
#include "core/init.h"
#include "platform/kit.h"

namespace vela::bench {

using Clock = std::chrono::steady_clock;

inline constexpr double kFrameLimitMs = 1000.0 / 60.0;

inline double since_ms(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// A folder NAME_PID under the temporary directory, made when constructed and removed with
// everything in it when destroyed (a function-local static lives until the run ends).
struct ScratchFolder {
    std::filesystem::path path;
    explicit ScratchFolder(const std::string& name)
        : path(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// Every unit reset and the headless kit started for a 1280 x 720 title in folder, with the
// demo's font (family 1, size 24).
inline void start_headless_title(const std::filesystem::path& folder) {
    reset_all_units();
    kit::select_backend(kit::BackendKind::Headless);
    g_def.screen_width = 1280;
    g_def.screen_height = 720;
    kit::set_graph_mode(1280, 720, 32, 60);
    kit::start();
    kit::set_title_folder(folder.string());
    g_def.font_family = 1;
    g_def.font_size = 24;
}

}  // namespace vela::bench
