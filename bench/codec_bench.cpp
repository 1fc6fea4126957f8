// The compressed picture codec against libpng, on the same pictures in the same run:
//   decode time   vs libpng decoding the picture's PNG (zlib level 9) into B,G,R,A   (goal >= 5x faster)
//   packed size   vs that PNG                                                         (goal <= 1.25x)
//   encode speed  in MB of pixels per second                                          (goal >= 20 MB/s)
// Pictures: a generated 1280x720 background and 600x900 sprite with alpha (gradients, shapes,
// soft alpha edges, some noise), and PNG / JPEG files found on the machine (more can be named in
// VELA_BENCH_PICTURES, separated by ':').
// The ratio table is printed when the program ends (the benchmark binary's main is shared).
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "resources/file_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One picture under test, filled lazily by prepare; the pixels, the PNG peer and our packed bytes
// all come from the same source pixels.
struct BenchPicture {
    std::string name;
    std::string path;  // empty: generated
    int width = 0, height = 0;
    // width * height * 4 bytes, rows packed with no padding, B,G,R,A order; left empty when a file
    // could not be read.
    Bytes bgra;
    Bytes png;     // zlib level 9; RGB when the picture is opaque
    Bytes packed;  // ours
    bool ready = false;
};

// CPU time of the calling thread only, in seconds, so time the thread spends descheduled is not
// counted in the per-iteration figures.
double thread_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// --- generated pictures --------------------------------------------------------------------------

uint8_t clamp8(double v) { return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 255)); }

// Every pixel is written and alpha is always 255, so the PNG peer is stored as RGB for this
// picture.
void background(BenchPicture* p) {
    const int w = 1280, h = 720;
    p->width = w, p->height = h;
    p->bgra.assign(static_cast<size_t>(w) * h * 4, 255);
    // A fixed seed makes the ground noise, and so the byte sizes, the same on every run.
    std::mt19937 rng(1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* o = &p->bgra[(static_cast<size_t>(y) * w + x) * 4];
            const double t = y / static_cast<double>(h);
            double b = 240 - 90 * t, g = 170 - 40 * t + 20 * std::sin(x / 300.0), r = 110 + 80 * t;
            // A soft sun.
            const double ds = std::hypot(x - 980.0, y - 160.0);
            // Blend weight: 1 within 78 pixels of (980,160), 0 from 90 pixels out, e.g. at 84
            // pixels (90-84)/12 = 0.5.
            const double sun = std::clamp((90 - ds) / 12.0, 0.0, 1.0);
            b = b * (1 - sun) + 200 * sun, g = g * (1 - sun) + 240 * sun, r = r * (1 - sun) + 255 * sun;
            // Hills with a textured ground.
            const double hill = 470 + 40 * std::sin(x / 170.0) + 25 * std::sin(x / 53.0 + 1);
            if (y > hill) {
                // k runs from 0 at the hill line to 1 at the bottom row, e.g. x=0 gives hill ≈ 470
                // + 25·sin 1 ≈ 491.
                const double k = (y - hill) / (h - hill);
                b = 60 + 20 * k, g = 120 + 50 * k, r = 70 + 30 * k;
                // Noise of -3..3 added equally to all three channels.
                const int n = static_cast<int>(rng() % 7) - 3;
                b += n, g += n, r += n;
            }
            // Buildings: flat walls with a grid of windows.
            for (int i = 0; i < 5; ++i) {
                // Buildings start at x = 80, 290, 500, 710, 920, are 140 wide (no overlap) and
                // have tops 300, 337, 374, 411, 328, all ending at y = 640.
                const int bx = 80 + i * 210, bw = 140, top = 300 + (i * 37) % 120;
                if (x >= bx && x < bx + bw && y >= top && y < 640) {
                    // A window is x offsets 9..21 of each 28-pixel column and y offsets 11..29 of
                    // each 40-pixel row.
                    const bool window = (x - bx) % 28 > 8 && (x - bx) % 28 < 22 && (y - top) % 40 > 10 && (y - top) % 40 < 30;
                    b = window ? 120 : 90 + i * 8, g = window ? 210 : 96 + i * 6, r = window ? 240 : 104 + i * 4;
                }
            }
            o[0] = clamp8(b), o[1] = clamp8(g), o[2] = clamp8(r), o[3] = 255;
        }
    }
}

// Starts fully transparent; only pixels near the head, body or hair shapes get colour and alpha.
void sprite(BenchPicture* p) {
    const int w = 600, h = 900;
    p->width = w, p->height = h;
    p->bgra.assign(static_cast<size_t>(w) * h * 4, 0);
    std::mt19937 rng(2);
    auto inside = [](double x, double y, double cx, double cy, double rx, double ry) {
        // inside is 1 at the ellipse centre, 0 on its outline and negative outside.
        return 1.0 - std::hypot((x - cx) / rx, (y - cy) / ry);  // > 0 inside, about pixels / r
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* o = &p->bgra[(static_cast<size_t>(y) * w + x) * 4];
            const double head = inside(x, y, 300, 200, 110, 130);
            const double body = inside(x, y, 300, 620, 210, 330);
            const double hair = inside(x, y, 300, 160, 135, 120);
            double b = 0, g = 0, r = 0, edge = 0;
            // The body is drawn where it dominates the head; on a tie the head branch below wins.
            if (body > head && body > -0.02) {
                edge = body * 230;  // ~pixels from the outline
                const bool stripe = (y / 24) % 2 == 0;
                b = stripe ? 150 : 60, g = stripe ? 70 : 40, r = stripe ? 40 : 30;
                b += 30 * (x - 300) / 210.0, g += 20 * (y - 620) / 330.0;
            }
            if (head > -0.02 && head >= body) {
                edge = head * 120;
                b = 190 - 30 * (y - 200) / 130.0, g = 205 - 20 * (y - 200) / 130.0, r = 245;
            }
            // Hair only above y = 200, and it overrides head and body colour where it reaches.
            if (hair > -0.02 && y < 200 && hair > head - 0.25) {
                edge = std::max(edge, hair * 125);
                const int n = static_cast<int>(rng() % 9) - 4;
                b = 40 + n, g = 50 + n + 10 * std::sin(x / 9.0), r = 90 + n;
            }
            // Pixels clearly outside every shape stay at zero.
            if (edge <= 0 && body <= -0.02 && head <= -0.02 && hair <= -0.02) continue;
            // Outline one or two pixels in, then the soft alpha edge.
            if (edge > 0 && edge < 2) b *= 0.4, g *= 0.4, r *= 0.4;
            // Alpha ramps over about three pixels around the outline: edge -1.5 gives 0, edge 0
            // gives 0.5, edge 1.5 or more gives 1.
            const double a = std::clamp((edge + 1.5) / 3.0, 0.0, 1.0);
            // Catches pixels in the -0.02 margin whose edge is still below -1.5.
            if (a <= 0) continue;
            o[0] = clamp8(b), o[1] = clamp8(g), o[2] = clamp8(r), o[3] = clamp8(a * 255);
        }
    }
}

// --- files ----------------------------------------------------------------------------------------

bool load_png(const Bytes& file, BenchPicture* p) {
    // libpng's simplified API: the struct must be zeroed and versioned before reading the header.
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) return false;
    img.format = PNG_FORMAT_BGRA;
    p->width = static_cast<int>(img.width), p->height = static_cast<int>(img.height);
    // Asking for PNG_FORMAT_BGRA makes libpng convert any colour type into the same layout as the
    // generated pictures; a row stride of 0 below means packed rows.
    p->bgra.assign(PNG_IMAGE_SIZE(img), 0);
    return png_image_finish_read(&img, nullptr, p->bgra.data(), 0, nullptr) != 0;
}

// mgr must stay the first member so the error manager pointer libjpeg hands back can be cast to
// JpegErr.
struct JpegErr {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
// Replaces libjpeg's default error exit with a jump back to load_jpeg's setjmp.
void jpeg_bail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1); }

bool load_jpeg(const Bytes& file, BenchPicture* p) {
    jpeg_decompress_struct c;
    JpegErr err;
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_bail;
    // Any libjpeg error after this point lands here, and the decoder is destroyed before failing.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&c);
        return false;
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&c, TRUE);
    // Requests four bytes per pixel in B,G,R,A order so scanlines land directly in bgra.
    c.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&c);
    p->width = static_cast<int>(c.output_width), p->height = static_cast<int>(c.output_height);
    p->bgra.assign(static_cast<size_t>(p->width) * p->height * 4, 0);
    while (c.output_scanline < c.output_height) {
        // One scanline at a time, written at its row in the buffer.
        JSAMPROW row = p->bgra.data() + static_cast<size_t>(c.output_scanline) * p->width * 4;
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return true;
}

// --- the PNG peer -----------------------------------------------------------------------------------

void png_to_vector(png_structp png, png_bytep data, png_size_t n) {
    // libpng write callback: appends each chunk of output to the Bytes passed to png_set_write_fn.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// True when every alpha byte is 255, including for an empty picture.
bool is_opaque(const BenchPicture& p) {
    for (size_t i = 3; i < p.bgra.size(); i += 4)
        if (p.bgra[i] != 255) return false;
    return true;
}

// Returns an empty vector if libpng fails; callers treat an empty png as an unreadable picture.
Bytes encode_png(const BenchPicture& p) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, png_to_vector, nullptr);
    png_set_compression_level(png, 9);
    // Opaque pictures are written as RGB so the size comparison is not against a PNG carrying a
    // useless alpha channel.
    png_set_IHDR(png, info, p.width, p.height, 8, is_opaque(p) ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    // On writing, the filler setting tells libpng each input pixel has a fourth byte to drop, and
    // png_set_bgr above swaps B and R.
    if (is_opaque(p)) png_set_filler(png, 0, PNG_FILLER_AFTER);  // drops the fourth byte
    for (int y = 0; y < p.height; ++y)
        png_write_row(png, const_cast<uint8_t*>(p.bgra.data()) + static_cast<size_t>(y) * p.width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Read cursor over a byte vector for png_from_memory.
struct PngReader {
    const Bytes* data;
    size_t at;
};

void png_from_memory(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    // A short read raises a libpng error, which jumps to decode_png's setjmp and makes it return
    // false.
    if (r->at + n > r->data->size()) png_error(png, "short");
    std::memcpy(out, r->data->data() + r->at, n);
    r->at += n;
}

// libpng's decoding of the PNG into B,G,R,A rows, as a picture loader would do it.
bool decode_png(const Bytes& file, uint8_t* out, int width) {
    // out must hold the PNG's height rows of width * 4 bytes; only PNGs from encode_png are fed
    // here, so RGB and RGBA are the only colour types handled.
    PngReader reader{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, png_from_memory);
    png_read_info(png, info);
    png_set_bgr(png);
    // RGB files get an 0xFF alpha byte so the output matches the opaque source bytes.
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const int h = static_cast<int>(png_get_image_height(png, info));
    for (int y = 0; y < h; ++y) png_read_row(png, out + static_cast<size_t>(y) * width * 4, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// --- pictures and results ----------------------------------------------------------------------------

std::vector<BenchPicture>& pictures() {
    // Built once, on first call: the two generated pictures first, then every listed file that
    // exists, in list order.
    static std::vector<BenchPicture> list = [] {
        std::vector<BenchPicture> v;
        auto add = [&](const std::string& name, const std::string& path) {
            BenchPicture p;
            p.name = name, p.path = path;
            v.push_back(std::move(p));
        };
        add("bg1280x720", "");
        add("sprite600x900", "");
        std::vector<std::string> files = {
            "/usr/share/icons/Adwaita/512x512/devices/camera-web.png",
            "/usr/share/icons/Adwaita/512x512/mimetypes/image-x-generic.png",
            "/usr/share/doc/nodejs/contributing/doc_img/scatter-plot.png",
            "/usr/share/doc/valgrind/html/images/dh-tree.png",
            "/usr/share/doc/nodejs/thin-white-stripe.jpg",
        };
        if (const char* extra = std::getenv("VELA_BENCH_PICTURES")) {
            std::string s = extra;
            // Empty pieces are skipped, e.g. "a::b:" yields "a" and "b"; the loop ends once at
            // passes the string's end.
            for (size_t at = 0; at <= s.size();) {
                const size_t end = std::min(s.find(':', at), s.size());
                if (end > at) files.push_back(s.substr(at, end - at));
                at = end + 1;
            }
        }
        for (const std::string& f : files)
            if (std::filesystem::is_regular_file(f))
                add(std::filesystem::path(f).filename().string(), f);
        return v;
    }();
    return list;
}

// Fills the picture once; ready is set before the work so an unreadable file is not retried.
BenchPicture& prepare(size_t index) {
    BenchPicture& p = pictures()[index];
    if (p.ready) return p;
    p.ready = true;
    if (p.path.empty()) {
        // Generated pictures are chosen by name: names starting with "bg" get the background, the
        // rest the sprite.
        if (p.name.rfind("bg", 0) == 0) background(&p);
        else sprite(&p);
    } else {
        std::ifstream in(p.path, std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Files starting with FF D8, the JPEG start-of-image marker, go to libjpeg; everything
        // else is tried as PNG.
        const bool ok = file.size() > 3 && file[0] == 0xFF && file[1] == 0xD8 ? load_jpeg(file, &p) : load_png(file, &p);
        // A failed or out-of-range picture is left with zero size and empty buffers, which every
        // benchmark checks before timing.
        if (!ok || p.width < 1 || p.width > 65535 || p.height < 1 || p.height > 65535) {
            p.width = p.height = 0;
            p.bgra.clear();
            return p;
        }
    }
    p.png = encode_png(p);
    vela::encode_compressed_picture(p.bgra.data(), p.width, p.height, &p.packed);
    return p;
}

// Seconds per iteration for each measured operation; 0 means that benchmark has not run.
struct Timing {
    double ours_decode = 0, png_decode = 0, encode = 0;
};
std::map<std::string, Timing>& timings() {
    static std::map<std::string, Timing> t;
    return t;
}

void print_summary();
// The table is printed by an exit handler registered when the first codec benchmark runs, so that
// it comes after the shared main's own output (and only when a codec benchmark ran).
void arm_summary() {
    // The handler is registered at most once, however many codec benchmarks run.
    static bool armed = false;
    if (!armed) std::atexit(print_summary);
    armed = true;
}

void print_summary() {
    std::printf("\nCompressed pictures vs libpng (PNG at zlib level 9; RGB PNG for opaque pictures)\n");
    std::printf("%-28s %10s %10s %7s   %9s %9s %7s   %9s\n", "picture", "ours B", "PNG B", "size",
                "ours ms", "PNG ms", "speed", "enc MB/s");
    for (size_t i = 0; i < pictures().size(); ++i) {
        const BenchPicture& p = pictures()[i];
        if (!p.ready || p.bgra.empty()) continue;
        const Timing t = timings()[p.name];
        // Raw pixel megabytes, e.g. 1280 × 720 × 4 = 3.6864 MB, so a 0.1 s encode shows as 36.9
        // MB/s.
        const double raw_mb = p.bgra.size() / 1e6;
        // The size column is packed / PNG bytes and the speed column is PNG decode time / our
        // decode time, both 0 when the divisor is missing.
        std::printf("%-28s %10zu %10zu %6.2fx   %9.3f %9.3f %6.1fx   %9.1f\n",
                    (p.name + " " + std::to_string(p.width) + "x" + std::to_string(p.height)).c_str(),
                    p.packed.size(), p.png.size(), p.png.empty() ? 0.0 : double(p.packed.size()) / p.png.size(),
                    t.ours_decode * 1e3, t.png_decode * 1e3,
                    t.ours_decode > 0 ? t.png_decode / t.ours_decode : 0.0, t.encode > 0 ? raw_mb / t.encode : 0.0);
    }
    std::printf("goals: size <= 1.25x the PNG; decode >= 5x faster than libpng; encoder >= 20 MB/s\n");
}

void BM_CodecDecode(benchmark::State& state, size_t index) {
    BenchPicture& p = prepare(index);
    if (p.bgra.empty()) return state.SkipWithError("picture not readable");
    arm_summary();
    vela::PictureHeader header;
    // The header is parsed once outside the loop, so only pixel decoding is timed; scratch is
    // reused across iterations.
    vela::read_picture_header(p.packed.data(), p.packed.size(), &header);
    Bytes out(p.bgra.size()), scratch;
    const double t0 = thread_seconds();
    for (auto _ : state) {
        vela::decode_picture_into(p.packed.data(), p.packed.size(), header, out.data(), &scratch, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    // The whole loop's thread CPU time, framework overhead included, divided by the iteration
    // count.
    timings()[p.name].ours_decode = (thread_seconds() - t0) / static_cast<double>(state.iterations());
    // The decoded pixels must equal the source byte for byte; a mismatch marks the run as an error
    // after timing.
    if (out != p.bgra) state.SkipWithError("decoded pixels differ");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bgra.size()));
    state.counters["size_vs_png"] = p.png.empty() ? 0.0 : double(p.packed.size()) / p.png.size();
}

void BM_PngDecode(benchmark::State& state, size_t index) {
    BenchPicture& p = prepare(index);
    // An empty PNG covers both an unreadable picture and a failed PNG encode.
    if (p.png.empty()) return state.SkipWithError("picture not readable");
    arm_summary();
    Bytes out(p.bgra.size());
    const double t0 = thread_seconds();
    for (auto _ : state) {
        decode_png(p.png, out.data(), p.width);
        benchmark::DoNotOptimize(out.data());
    }
    timings()[p.name].png_decode = (thread_seconds() - t0) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bgra.size()));
}

void BM_CodecEncode(benchmark::State& state, size_t index) {
    BenchPicture& p = prepare(index);
    if (p.bgra.empty()) return state.SkipWithError("picture not readable");
    arm_summary();
    Bytes out;
    const double t0 = thread_seconds();
    for (auto _ : state) {
        vela::encode_compressed_picture(p.bgra.data(), p.width, p.height, &out);
        benchmark::DoNotOptimize(out.data());
    }
    timings()[p.name].encode = (thread_seconds() - t0) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bgra.size()));
}

// Runs during static initialisation, before main, registering three benchmarks per picture; the
// picture list is built then, but pixels only in prepare.
const bool g_registered = [] {
    // Both timings and pictures are constructed before any atexit registration in arm_summary, so
    // by the standard's ordering they are destroyed only after print_summary has run.
    timings();
    for (size_t i = 0; i < pictures().size(); ++i) {
        const std::string& n = pictures()[i].name;
        benchmark::RegisterBenchmark(("BM_CodecDecode/" + n).c_str(), BM_CodecDecode, i)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_PngDecode/" + n).c_str(), BM_PngDecode, i)->Unit(benchmark::kMillisecond);
        // Encoding gets at least 0.2 s of measurement.
        benchmark::RegisterBenchmark(("BM_CodecEncode/" + n).c_str(), BM_CodecEncode, i)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2);
    }
    return true;
}();

}  // namespace
