// vela_demo_art OUT_DIR: paints every picture of the demo title and writes each as
// OUT_DIR/<name>.png. The output depends on nothing but this program: the same bytes every run.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "demo_art/art.h"
#include "platform/kit.h"

namespace {

using namespace vela::art;

struct Writer {
    std::string dir;
    std::mutex lock;
    std::vector<std::string> errors;
    int written = 0;
};

std::vector<char> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the picture through a temporary file and keeps an existing file whose bytes are the same,
// so that its modification time stays and the title build does not encode it again.
void write_picture(Writer& w, const std::string& name, const Canvas& cv) {
    const std::vector<uint8_t> bgra = to_bgra(cv);
    const std::string path = w.dir + "/" + name + ".png", temp = path + ".new";
    std::string error;
    bool ok = kit::write_png_file(temp, bgra.data(), cv.w, cv.h, &error);
    std::error_code ec;
    if (ok && std::filesystem::exists(path, ec) && file_bytes(path) == file_bytes(temp)) {
        std::filesystem::remove(temp, ec);
    } else if (ok) {
        std::filesystem::rename(temp, path, ec);
        if (ec) {
            ok = false;
            error = path + ": " + ec.message();
        }
    }
    std::lock_guard<std::mutex> guard(w.lock);
    if (ok)
        ++w.written;
    else
        w.errors.push_back(error);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fprintf(stderr,
                     "usage: vela_demo_art OUT_DIR\n"
                     "paints every picture of the demo title into OUT_DIR as PNG files\n");
        return 2;
    }
    Writer w;
    w.dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(w.dir, ec);
    if (ec) {
        std::fprintf(stderr, "vela_demo_art: %s: cannot make the folder: %s\n", w.dir.c_str(),
                     ec.message().c_str());
        return 1;
    }
    // Canvases and masks of full-screen size come and go by the hundred; keeping freed memory in
    // the process spares the page faults of fetching it from the system again each time.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    const auto start = std::chrono::steady_clock::now();
    const Sink sink = [&w](const std::string& name, const Canvas& cv) {
        write_picture(w, name, cv);
    };
    // The jobs are independent of each other, so the bytes do not depend on which worker runs
    // which job; the largest come first so that the workers finish together.
    Jobs jobs;
    add_backgrounds(jobs);
    add_map(jobs);
    add_effects(jobs);
    add_figures(jobs);
    add_interface(jobs);
    add_settings_screen(jobs);
    add_save_screen(jobs);
    add_symbols(jobs);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++) jobs[i](sink);
    };
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < workers; ++i) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    for (const std::string& e : w.errors) std::fprintf(stderr, "vela_demo_art: %s\n", e.c_str());
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d pictures in %.0f ms\n", w.written, ms);
    return w.errors.empty() ? 0 : 1;
}
