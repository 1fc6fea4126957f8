// velatool build-title: the source folder of a title into the playable title folder.
//
// A build is a row of jobs (the game definition, the scripts, the pictures, each kit-format
// folder, the music, the plain files). Each job is compared with its record in the manifest of
// the last build (OUT/.vela-build): when its settings and sources are as recorded and its outputs
// are still as it left them, it is skipped. A job that fails keeps the record of the last build,
// so that the next build tries it again; its outputs stay as they were.
//
// Manifest (UTF-8 text, one record a line, fields separated by tabs, with \\, \t, \n and \r
// escaped inside them):
//   velatool build-title manifest 1
//   job NAME KEY                 a job and the settings that shaped its outputs
//   in REL SIZE MTIME            a source read, relative to SRC ('/' between parts)
//   out REL SIZE MTIME           an output written, relative to OUT
//   place ARCHIVE OFFSET LENGTH  pictures: where the n-th source's data lies
// Sizes in bytes, modification times in nanoseconds. A manifest that does not read back whole is
// ignored, and everything is built again.
#include "velatool/build_title_cmd.h"
#include "velatool/check_cmd.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "core/global.h"
#include "platform/kit.h"
#include "resources/file.h"
#include "script/compile.h"
#include "script/sub.h"
#include "velatool/audio_cmd.h"
#include "velatool/config_cmd.h"
#include "velatool/image_cmd.h"
#include "velatool/pack_cmd.h"

namespace fs = std::filesystem;

namespace velatool {
namespace {

// The manifest of the last build, kept in OUT.
constexpr const char* kManifestFile = ".vela-build";
constexpr const char* kManifestHeader = "velatool build-title manifest 1";
// New pictures are encoded into this file in OUT, one after another, before the archives are put
// together; the pictures job removes it when it ends or gives up.
constexpr const char* kPoolFile = ".vela-build.pictures";  // pictures encoded by one build
// Also the bound on the archive index of the "place" records that read_manifest accepts.
constexpr size_t kPictureArchives = 10;                    // vl_gra.vla ... vl_gra10.vla
// Numbered kit families run from 2 to this number, e.g. vl_cv2 to vl_cv10; the unnumbered folder
// is the first.
constexpr int kKitArchives = 10;                           // vl_cv.vla ... vl_cv10.vla

// Size and modification time stand for a file's contents: equal stamps count as an unchanged file,
// and the contents are not compared.
struct Stamp {
    uint64_t size = 0;
    int64_t mtime = 0;  // nanoseconds
    bool operator==(const Stamp&) const = default;
};

// rel is relative to SRC for inputs and to OUT for outputs.
struct FileStamp {
    std::string rel;
    Stamp stamp;
    bool operator==(const FileStamp&) const = default;
};

// Where one picture's encoded data lies: the archive index (0 for vl_gra.vla), an offset and a
// length. While pictures are being encoded it also points into the pool.
struct Placement {
    size_t archive = 0;
    uint64_t offset = 0;
    uint64_t length = 0;
};

// A change in key makes the job run again. Inputs are sorted by rel, so that up_to_date can
// compare two lists with plain vector equality.
struct Job {
    std::string key;
    std::vector<FileStamp> inputs;   // sorted by rel
    std::vector<FileStamp> outputs;  // copy jobs: outputs[i] is the copy of inputs[i]
    std::vector<Placement> places;   // pictures: where inputs[i] lies in the picture archives
};

using Manifest = std::map<std::string, Job>;

// Shared by every job. last is read from the manifest before any job runs, next is filled as jobs
// succeed or keep their old records, and it is written as the new manifest at the end. Jobs
// compare errors before and after their work to tell whether they failed.
struct Build {
    BuildTitleOptions opt;
    fs::path src, out;
    Manifest last, next;
    std::ostream* log = nullptr;
    std::ostream* err = nullptr;
    int errors = 0;
    // When no job logs an action, the build reports that OUT is up to date.
    int actions = 0;   // lines of what was done
    // The size and time of the running executable, so that a rebuilt velatool compiles the
    // definition and scripts again.
    std::string tool;  // the running tool, part of the keys of what its code compiles

    void error(const std::string& line) {
        *err << line << '\n';
        errors++;
    }
    // Each non-empty line counts as one error: "a\n\nb\n" counts two.
    void errors_text(const std::string& lines) {
        std::istringstream in(lines);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) error(line);
    }
    // Warnings are not counted and never fail the build.
    void warning(const std::string& where, const std::string& text) {
        *err << where << ": warning: " << text << '\n';
    }
    void done(const std::string& line) {
        *log << line << '\n';
        actions++;
    }
    std::string src_path(const std::string& rel) const { return (src / rel).string(); }
    std::string out_path(const std::string& rel) const { return (out / rel).string(); }
};

// ---------------------------------------------------------------------------------------------
// Files, stamps and the manifest
// ---------------------------------------------------------------------------------------------

// "1 file", "2 files".
std::string count(size_t n, const std::string& thing) {
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// ASCII only: bytes of UTF-8 or Shift-JIS names pass through, so only A-Z are folded.
std::string lower(std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
}

// Only the tail of s is lowered, so the suffix must be given in lower case: "PIC.PNG" matches
// ".png".
bool ends_with_ci(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && lower(s.substr(s.size() - suffix.size())) == suffix;
}

// Fails for anything that is not a regular file, folders and missing paths included. The time is
// in nanoseconds since the clock's epoch; it is only ever compared with values from this same
// function.
bool stamp_of(const fs::path& path, Stamp* stamp) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const uint64_t size = fs::file_size(path, ec);
    if (ec) return false;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return false;
    stamp->size = size;
    stamp->mtime =
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    return true;
}

bool read_file(const fs::path& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Reads exactly length bytes at offset; a short read leaves the stream failed, so it returns
// false. A length of 0 reads nothing and succeeds whenever the file opens.
bool read_range(const fs::path& path, uint64_t offset, uint64_t length, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(static_cast<std::streamoff>(offset));
    out->resize(static_cast<size_t>(length));
    if (length > 0)
        in.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(length));
    return static_cast<bool>(in);
}

// Only the four characters the manifest uses as structure are escaped, so names may hold tabs and
// newlines: "a\tb" becomes "a\\tb".
std::string escape(const std::string& s) {
    std::string r;
    for (char c : s) {
        switch (c) {
        case '\\': r += "\\\\"; break;
        case '\t': r += "\\t"; break;
        case '\n': r += "\\n"; break;
        case '\r': r += "\\r"; break;
        default: r += c;
        }
    }
    return r;
}

// The inverse of escape. A lone trailing backslash or an unknown escape returns false, and
// read_manifest then throws away the whole manifest.
bool unescape(const std::string& s, std::string* r) {
    r->clear();
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\') {
            *r += s[i];
            continue;
        }
        if (++i == s.size()) return false;
        switch (s[i]) {
        case '\\': *r += '\\'; break;
        case 't': *r += '\t'; break;
        case 'n': *r += '\n'; break;
        case 'r': *r += '\r'; break;
        default: return false;
        }
    }
    return true;
}

// Decimal digits only, with no sign or spaces, and at most 20 of them. Overflow is tested before
// the multiply: r > (UINT64_MAX - d) / 10 means r * 10 + d would not fit, so
// "18446744073709551616" is refused.
bool parse_u64(const std::string& s, uint64_t* v) {
    if (s.empty() || s.size() > 20) return false;
    uint64_t r = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        if (r > (UINT64_MAX - d) / 10) return false;
        r = r * 10 + d;
    }
    *v = r;
    return true;
}

// An optional leading '-', then a magnitude that must not exceed INT64_MAX.
bool parse_i64(const std::string& s, int64_t* v) {
    uint64_t u = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (!parse_u64(negative ? s.substr(1) : s, &u) || u > static_cast<uint64_t>(INT64_MAX))
        return false;
    *v = negative ? -static_cast<int64_t>(u) : static_cast<int64_t>(u);
    return true;
}

// Jobs come out in name order, the map's order. Each job line is followed by its in, out and place
// lines, which read_manifest attaches to the job line read last.
std::string manifest_text(const Manifest& m, int errors) {
    std::string t = std::string(kManifestHeader) + "\n";
    // The engine reads this line to tell the player-tester that the folder is not complete.
    if (errors != 0) t += "incomplete\t" + std::to_string(errors) + "\n";
    auto file = [&](const char* kind, const FileStamp& f) {
        t += std::string(kind) + "\t" + escape(f.rel) + "\t" + std::to_string(f.stamp.size) + "\t" +
             std::to_string(f.stamp.mtime) + "\n";
    };
    for (const auto& [name, job] : m) {
        t += "job\t" + escape(name) + "\t" + escape(job.key) + "\n";
        for (const FileStamp& f : job.inputs) file("in", f);
        for (const FileStamp& f : job.outputs) file("out", f);
        // Places are written in the order of the inputs, so the n-th place line belongs to the
        // n-th in line.
        for (const Placement& p : job.places)
            t += "place\t" + std::to_string(p.archive) + "\t" + std::to_string(p.offset) + "\t" +
                 std::to_string(p.length) + "\n";
    }
    return t;
}

// The manifest of the last build; empty when there is none or it does not read back whole.
Manifest read_manifest(const fs::path& path) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes)) return {};
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    // The header must match exactly, so a manifest of another format is ignored.
    if (!std::getline(in, line) || line != kManifestHeader) return {};
    Manifest m;
    Job* job = nullptr;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        // Fields are split at real tabs before unescaping; tabs inside names were written as "\t"
        // text and cannot split a field.
        for (size_t start = 0;;) {
            const size_t tab = line.find('\t', start);
            std::string part;
            if (!unescape(
                    line.substr(start, tab == std::string::npos ? std::string::npos : tab - start),
                    &part))
                return {};
            f.push_back(part);
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        // The "incomplete" line is for the engine; the build passes over it.
        if (f[0] == "incomplete") {
            continue;
        } else if (f[0] == "job" && f.size() == 3) {
            // A job name that comes twice reuses the map entry: its key is replaced and later
            // records are added to it.
            job = &m[f[1]];
            job->key = f[2];
        } else if ((f[0] == "in" || f[0] == "out") && f.size() == 4 && job != nullptr) {
            FileStamp s{f[1], {}};
            if (!parse_u64(f[2], &s.stamp.size) || !parse_i64(f[3], &s.stamp.mtime)) return {};
            (f[0] == "in" ? job->inputs : job->outputs).push_back(s);
        } else if (f[0] == "place" && f.size() == 4 && job != nullptr) {
            Placement p;
            uint64_t archive = 0;
            // The archive index must be below kPictureArchives, because build_pictures indexes its
            // per-archive tables with it.
            if (!parse_u64(f[1], &archive) || archive >= kPictureArchives ||
                !parse_u64(f[2], &p.offset) || !parse_u64(f[3], &p.length))
                return {};
            p.archive = static_cast<size_t>(archive);
            job->places.push_back(p);
        } else {
            return {};
        }
    }
    return m;
}

// Every regular file below SRC/folder (recursively, or only the folder itself), relative to SRC
// with '/' between parts, sorted. The title folder is passed over when it lies inside.
std::vector<FileStamp> scan(Build& b, const std::string& folder, bool recursive) {
    std::vector<FileStamp> files;
    std::error_code ec;
    const fs::path root = b.src / folder;
    auto add = [&](const fs::directory_entry& e) {
        std::error_code e2;
        if (!e.is_regular_file(e2)) return;
        FileStamp f;
        // rel is relative to SRC even when a subfolder is scanned, e.g. "pictures/bg/a.png".
        f.rel = e.path().lexically_relative(b.src).generic_string();
        if (!stamp_of(e.path(), &f.stamp)) {
            b.error(e.path().string() + ": cannot read the file");
            return;
        }
        files.push_back(f);
    };
    if (recursive) {
        fs::recursive_directory_iterator it(root, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code e2;
            // OUT may lie inside SRC. Its folder is not entered, so the build never reads its own
            // outputs as sources.
            if (it->is_directory(e2) && fs::equivalent(it->path(), b.out, e2)) {
                it.disable_recursion_pending();
                continue;
            }
            add(*it);
        }
    } else {
        fs::directory_iterator it(root, ec), end;
        // Not recursive: only the folder's own regular files.
        for (; !ec && it != end; it.increment(ec)) add(*it);
    }
    if (ec) b.error(root.string() + ": cannot list the folder: " + ec.message());
    // Sorted by rel, so that the same sources give equal input lists whatever order the file
    // system lists them in.
    std::sort(files.begin(), files.end(),
              [](const FileStamp& x, const FileStamp& y) { return x.rel < y.rel; });
    return files;
}

// Whether the outputs of a recorded job are still as it left them.
bool outputs_intact(const Build& b, const Job& job) {
    for (const FileStamp& o : job.outputs) {
        Stamp now;
        if (!stamp_of(b.out / o.rel, &now) || !(now == o.stamp)) return false;
    }
    return true;
}

// With --force the last build is hidden from every job, so all of them run and copy everything
// again.
const Job* last_job(const Build& b, const std::string& name) {
    if (b.opt.force) return nullptr;
    auto it = b.last.find(name);
    return it == b.last.end() ? nullptr : &it->second;
}

// Whether the last build's job read the same sources with the same settings and its outputs
// are untouched; then it is recorded again as it was.
bool up_to_date(Build& b, const std::string& name, const Job& want) {
    const Job* was = last_job(b, name);
    if (was == nullptr || was->key != want.key || was->inputs != want.inputs ||
        !outputs_intact(b, *was))
        return false;
    // The record is carried into the new manifest, which also keeps remove_stale_outputs from
    // deleting its outputs.
    b.next[name] = *was;
    return true;
}

// A job that failed: the record of the last build stays, so that the next build tries again.
void keep_last(Build& b, const std::string& name) {
    auto it = b.last.find(name);
    if (it != b.last.end()) b.next[name] = it->second;
}

// Stamped after writing, so the manifest holds what the file is now.
bool output_stamp(Build& b, const std::string& rel, FileStamp* f) {
    f->rel = rel;
    if (stamp_of(b.out / rel, &f->stamp)) return true;
    b.error(b.out_path(rel) + ": cannot read the file back");
    return false;
}

// Writes OUT/rel unless it holds these bytes already. *written tells which.
bool write_output(Build& b, const std::string& rel, const std::vector<uint8_t>& bytes,
                  bool* written) {
    std::vector<uint8_t> now;
    Stamp s;
    *written = false;
    if (stamp_of(b.out / rel, &s) && s.size == bytes.size() && read_file(b.out / rel, &now) &&
        now == bytes)
        return true;
    std::string errors;
    if (!write_file_replacing(b.out_path(rel), bytes.data(), bytes.size(), &errors)) {
        b.errors_text(errors);
        return false;
    }
    *written = true;
    return true;
}

// Copies SRC/inputs[i] to OUT/targets[i]; a copy whose source and copy are as the last build
// left them is kept. The job records the copies made or kept.
void run_copies(Build& b, const std::string& name, const Job& want,
                const std::vector<std::string>& targets, Job* done, size_t* copied) {
    const Job* was = last_job(b, name);
    std::map<std::string, size_t> last_index;
    if (was != nullptr && was->key == want.key)
        for (size_t i = 0; i < was->inputs.size() && i < was->outputs.size(); i++)
            last_index[was->inputs[i].rel] = i;
    done->key = want.key;
    *copied = 0;
    for (size_t i = 0; i < want.inputs.size(); i++) {
        FileStamp out;
        auto it = last_index.find(want.inputs[i].rel);
        if (it != last_index.end()) {
            const FileStamp& o = was->outputs[it->second];
            Stamp now;
            // A copy is kept only when its source stamp, its target name and the copy's own stamp
            // all match the last record.
            if (was->inputs[it->second] == want.inputs[i] && o.rel == targets[i] &&
                stamp_of(b.out / o.rel, &now) && now == o.stamp) {
                done->inputs.push_back(want.inputs[i]);
                done->outputs.push_back(o);
                continue;
            }
        }
        const fs::path target = b.out / targets[i];
        // The file is copied to a .tmp name and then renamed, so a failed copy never leaves half a
        // file under the target name.
        const fs::path tmp = target.string() + ".tmp";
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        fs::copy_file(b.src / want.inputs[i].rel, tmp, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::rename(tmp, target, ec);
        // A failed copy is reported and left out of the record, so the next build copies it again.
        if (ec) {
            fs::remove(tmp, ec);
            b.error(target.string() + ": cannot copy " + b.src_path(want.inputs[i].rel) + " here");
            continue;
        }
        if (!output_stamp(b, targets[i], &out)) continue;
        done->inputs.push_back(want.inputs[i]);
        done->outputs.push_back(out);
        (*copied)++;
    }
}

// ---------------------------------------------------------------------------------------------
// The jobs
// ---------------------------------------------------------------------------------------------

// _CONFIG.VLA from config.txt. On success *image holds the game definition.
bool build_config(Build& b, const std::string& config_rel, std::vector<uint8_t>* image) {
    const std::string name = "config";
    Job want;
    want.key = "tool " + b.tool;
    want.inputs = {FileStamp{config_rel, {}}};
    if (!stamp_of(b.src / config_rel, &want.inputs[0].stamp)) {
        b.error(b.src_path(config_rel) + ": cannot read the file");
        keep_last(b, name);
        return false;
    }
    // Even when up to date, the definition is read back from OUT because the scripts job needs it;
    // if that read fails, it is built again.
    if (up_to_date(b, name, want) && read_file(b.out / vela::kGameDefinitionFile, image))
        return true;

    std::vector<uint8_t> bytes;
    std::string errors;
    if (!read_file(b.src / config_rel, &bytes)) {
        b.error(b.src_path(config_rel) + ": cannot read the file");
        keep_last(b, name);
        return false;
    }
    std::string warnings;
    if (!build_game_definition(std::string(bytes.begin(), bytes.end()), b.src_path(config_rel),
                               image, &errors, &warnings)) {
        b.errors_text(errors);
        keep_last(b, name);
        return false;
    }
    *b.err << warnings;
    bool written = false;
    FileStamp out;
    if (!write_output(b, vela::kGameDefinitionFile, *image, &written) ||
        !output_stamp(b, vela::kGameDefinitionFile, &out)) {
        keep_last(b, name);
        return false;
    }
    want.outputs = {out};
    b.next[name] = want;
    b.done(b.out_path(vela::kGameDefinitionFile) + (written ? ": written" : ": unchanged"));
    return true;
}

// vl_scr.vla: every script of SRC/script compiled with the text modes of the game definition.
void build_scripts(Build& b, const std::string& folder, const std::vector<uint8_t>& definition) {
    const std::string name = "scripts";
    const int errors_before = b.errors;
    constexpr const char* kEncodings[] = {"cp932", "utf-8", "auto"};
    // Fills vela::g_def from the image. The key below reads g_def, so this call must come first.
    vela::decode_game_definition(definition.data(), definition.size());
    Job want;
    // kEncodings is indexed by the value of the encoding option.
    want.key = "tool " + b.tool + " wait " + std::to_string(vela::g_def.text_wait_mode) +
               " names " + std::to_string(vela::g_def.name_line_style) + " encoding " +
               kEncodings[static_cast<int>(b.opt.encoding)];
    // Only the folder's own files ending in .s in any case, e.g. "_start.S" or "a.s".
    for (const FileStamp& f : scan(b, folder, false))
        if (ends_with_ci(f.rel, ".s")) want.inputs.push_back(f);
    if (want.inputs.empty()) {
        b.error(b.src_path(folder) +
                ": no script sources (NAME.S); a title needs at least _start.S");
        keep_last(b, name);
        return;
    }
    if (up_to_date(b, name, want)) return;

    // Entry names: the upper-cased stems, in name order.
    std::vector<std::pair<std::string, size_t>> scripts;  // (Shift-JIS name, input)
    for (size_t i = 0; i < want.inputs.size(); i++) {
        const std::string path = b.src_path(want.inputs[i].rel);
        std::string errors, entry;
        if (!stem_entry_name(path, &entry, &errors)) {
            b.errors_text(errors);
            continue;
        }
        scripts.push_back({vela::sjis_upper(entry), i});
    }
    // Sorting by entry name puts duplicates side by side and gives the compile order.
    std::sort(scripts.begin(), scripts.end());
    for (size_t i = 1; i < scripts.size(); i++)
        if (scripts[i].first == scripts[i - 1].first)
            b.error(b.src_path(want.inputs[scripts[i].second].rel) + ": the same script name as " +
                    b.src_path(want.inputs[scripts[i - 1].second].rel));

    // prepare_source converts the text for the chosen encoding; its problems count as errors, but
    // the text is still compiled.
    auto read_source = [&](size_t input, std::string* text) {
        const std::string path = b.src_path(want.inputs[input].rel);
        std::vector<uint8_t> bytes;
        if (!read_file(b.src / want.inputs[input].rel, &bytes)) {
            b.error(path + ": cannot read the file");
            return false;
        }
        std::vector<std::string> problems;
        *text = prepare_source(std::string(bytes.begin(), bytes.end()), b.opt.encoding, path,
                               &problems);
        for (const std::string& p : problems) b.error(p);
        return true;
    };
    // The compile state is reset before the macros are loaded, so nothing from an earlier build in
    // the same process, as with --watch, carries over.
    vela::reset_compile_state();
    std::string text;
    bool have_start = false;
    // First pass: _DEF is loaded as the global macros before any script is compiled; the pass also
    // notes whether _START exists.
    for (const auto& [entry, input] : scripts) {
        have_start = have_start || entry == "_START";
        if (entry == "_DEF" && read_source(input, &text))
            vela::load_global_macros(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    // When no _DEF was loaded, the macros are set empty, so the compiler still has its global
    // macros set.
    if (!vela::g_compile.global_macros_loaded) vela::load_global_macros(nullptr, 0);
    std::vector<vela::ScriptArchiveEntry> entries;
    for (const auto& [entry, input] : scripts) {
        if (!read_source(input, &text)) continue;
        // Messages are cleared for each script, so each one's messages are reported under its own
        // path.
        vela::g_compile.messages.clear();
        vela::compile_source(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        std::vector<std::string> lines;
        compile_message_lines(b.src_path(want.inputs[input].rel), &lines);
        for (const std::string& line : lines) b.error(line);
        entries.push_back({entry, vela::build_compiled_image()});
    }
    // Scripts with errors are packed all the same (their bad lines do nothing at run time), so
    // that one bad line does not leave the title without scripts; the job is recorded with a key
    // no build matches, so the next build compiles them again.
    const bool compiled_with_errors = b.errors != errors_before;
    // No key built above ends this way, so up_to_date never matches it and the next build compiles
    // again.
    if (compiled_with_errors) want.key += " incomplete";
    std::vector<uint8_t> archive;
    std::string errors;
    // Separates packing errors from compile errors: compile errors still let the archive be
    // written, packing errors stop it.
    const int errors_compiled = b.errors;
    if (!entries.empty() && !make_script_archive(entries, b.out_path("vl_scr.vla"), &archive, &errors))
        b.errors_text(errors);
    bool written = false;
    FileStamp out;
    if (entries.empty() || b.errors != errors_compiled ||
        !write_output(b, "vl_scr.vla", archive, &written) || !output_stamp(b, "vl_scr.vla", &out)) {
        keep_last(b, name);
        return;
    }
    // A missing _start is only a warning.
    if (!have_start)
        b.warning(b.src_path(folder),
                  "no _start.S; the engine starts a title with the script _start");
    want.outputs = {out};
    b.next[name] = want;
    b.done(b.out_path("vl_scr.vla") + ": " + count(entries.size(), "script") +
           (compiled_with_errors ? " compiled, some with errors" : " compiled") +
           (written ? "" : ", the archive unchanged"));
}

// 0 gives vl_gra.vla, 1 gives vl_gra2.vla, 9 gives vl_gra10.vla.
std::string picture_archive_name(size_t p) {
    return p == 0 ? "vl_gra.vla" : "vl_gra" + std::to_string(p + 1) + ".vla";
}

bool is_picture_file(const std::string& rel) {
    return ends_with_ci(rel, ".png") || ends_with_ci(rel, ".jpg") || ends_with_ci(rel, ".jpeg") ||
           ends_with_ci(rel, ".bmp");
}

// vl_gra.vla and its companions: every picture of SRC/pictures, encoded as compressed pictures.
// A picture whose source and archive are as the last build left them is copied over from the
// archive instead of being encoded again; an archive whose pictures all stay is not written.
void build_pictures(Build& b, const std::string& folder) {
    const std::string name = "pictures";
    Job want;
    want.key = "max " + std::to_string(b.opt.max_archive_size);
    std::vector<std::string> others;
    // With no pictures part nothing is scanned and nothing is recorded, so remove_stale_outputs
    // removes the last build's picture archives.
    if (!folder.empty())
        for (const FileStamp& f : scan(b, folder, true))
            (is_picture_file(f.rel) ? want.inputs.push_back(f) : others.push_back(f.rel));
    if (want.inputs.empty() || up_to_date(b, name, want)) return;
    for (const std::string& rel : others)
        b.warning(b.src_path(rel), "not a PNG, JPEG or BMP file; left out");

    const Job* was = last_job(b, name);
    std::vector<bool> intact(kPictureArchives, false);
    std::vector<size_t> last_count(kPictureArchives, 0);
    std::map<std::string, size_t> last_index;
    // Reuse is tried only when the last record has one place for each input.
    if (was != nullptr && was->places.size() == was->inputs.size()) {
        // intact[p]: archive p still has its expected name and the stamp it had when it was
        // written.
        for (size_t p = 0; p < was->outputs.size() && p < kPictureArchives; p++) {
            Stamp now;
            intact[p] = was->outputs[p].rel == picture_archive_name(p) &&
                        stamp_of(b.out / was->outputs[p].rel, &now) && now == was->outputs[p].stamp;
        }
        for (size_t i = 0; i < was->inputs.size(); i++) {
            last_index[was->inputs[i].rel] = i;
            // last_count[p]: how many pictures archive p held. It is used below to tell whether an
            // archive can stay as it is.
            last_count[was->places[i].archive]++;
        }
    }

    struct Picture {
        std::string entry;  // Shift-JIS, upper-cased
        size_t input = 0;
        bool reused = false;  // copied from the last build's archive
        Placement from;       // reused: where it lies now; else: where it lies in the pool
    };
    std::vector<Picture> pictures;
    std::map<std::string, size_t> by_entry;
    for (size_t i = 0; i < want.inputs.size(); i++) {
        Picture pic;
        pic.input = i;
        std::string errors;
        if (!stem_entry_name(b.src_path(want.inputs[i].rel), &pic.entry, &errors)) {
            b.errors_text(errors);
            continue;
        }
        // The first source with a given entry name wins; later ones are reported and left out.
        auto [it, fresh] = by_entry.insert({pic.entry, i});
        if (!fresh) {
            b.error(b.src_path(want.inputs[i].rel) + ": the same picture name as " +
                    b.src_path(want.inputs[it->second].rel));
            continue;
        }
        pictures.push_back(pic);
    }
    // Pictures go into the archives in entry-name order, and the archives are split in that order.
    std::sort(pictures.begin(), pictures.end(),
              [](const Picture& x, const Picture& y) { return x.entry < y.entry; });

    // Pictures that changed are encoded into the pool, one at a time.
    const fs::path pool_path = b.out / kPoolFile;
    std::ofstream pool;
    bool pool_failed = false;
    uint64_t pool_size = 0;
    size_t encoded = 0;
    std::vector<Picture> ready;
    for (Picture& pic : pictures) {
        const FileStamp& source = want.inputs[pic.input];
        auto it = last_index.find(source.rel);
        // A picture is reused only when its source stamp is unchanged and the archive holding it
        // is intact.
        if (it != last_index.end() && was->inputs[it->second] == source &&
            intact[was->places[it->second].archive]) {
            const Placement& at = was->places[it->second];
            const uint64_t size = was->outputs[at.archive].stamp.size;
            // The stored place must lie inside the archive's recorded size, tested without
            // overflow: with size 1000, offset 900 and length 200, 200 > 100, so the picture is
            // encoded again.
            if (at.offset <= size && at.length <= size - at.offset) {
                pic.reused = true;
                pic.from = at;
                ready.push_back(pic);
                continue;
            }
        }
        std::vector<uint8_t> packed;
        std::string error;
        if (!encode_picture(b.src_path(source.rel), &packed, &error)) {
            b.error(error);
            continue;
        }
        // The pool is opened, and truncated, only once a picture actually needs encoding.
        if (!pool.is_open()) pool.open(pool_path, std::ios::binary | std::ios::trunc);
        pool.write(reinterpret_cast<const char*>(packed.data()),
                   static_cast<std::streamsize>(packed.size()));
        if (!pool) {
            pool_failed = true;
            break;
        }
        // The archive index means nothing for the pool; the offset is the pool's running size.
        pic.from = Placement{0, pool_size, packed.size()};
        pool_size += packed.size();
        encoded++;
        ready.push_back(pic);
    }
    if (pool.is_open()) {
        pool.close();
        // Closing flushes the pool, so a failure to write can first show here.
        pool_failed = pool_failed || pool.fail();
    }
    std::error_code ec;
    // On giving up, the pool is removed and the last record kept; the existing archives are left
    // untouched.
    auto give_up = [&] {
        fs::remove(pool_path, ec);
        keep_last(b, name);
    };
    if (pool_failed) {
        b.error(pool_path.string() + ": cannot write");
        give_up();
        return;
    }

    // The archives: pictures in name order, a new archive whenever the next one would not fit.
    const uint64_t limit = b.opt.max_archive_size;
    std::vector<std::vector<size_t>> plan;  // indices into ready
    std::vector<Picture> placed;
    uint64_t data = 0;
    size_t longest = 0;
    for (const Picture& pic : ready) {
        // Header, then one table slot per entry as wide as the longest name plus 9 bytes, then the
        // data. Three entries with a longest name of 8 bytes take kArchiveHeaderSize + 17 * 3 +
        // data.
        auto total = [&](size_t count, size_t name_size, uint64_t bytes) {
            return vela::kArchiveHeaderSize + static_cast<uint64_t>(name_size + 9) * count + bytes;
        };
        const size_t n = plan.empty() ? 0 : plan.back().size();
        // n == 0 means no archive has been opened yet, so the first picture always opens one.
        if (n == 0 || n + 1 > 0xFFFF ||
            total(n + 1, std::max(longest, pic.entry.size()), data + pic.from.length) > limit) {
            // A picture too large even alone is reported and left out; the current archive goes on
            // for the next picture.
            if (total(1, pic.entry.size(), pic.from.length) > limit) {
                b.error(b.src_path(want.inputs[pic.input].rel) + ": " +
                        std::to_string(pic.from.length) +
                        " bytes encoded, too large for a picture archive of at most " +
                        std::to_string(limit) + " bytes");
                continue;
            }
            plan.emplace_back();
            data = 0;
            longest = 0;
        }
        plan.back().push_back(placed.size());
        placed.push_back(pic);
        data += pic.from.length;
        longest = std::max(longest, pic.entry.size());
    }
    // Needing more archives than there are names for fails the whole job.
    if (plan.size() > kPictureArchives) {
        b.error(b.src_path(folder) + ": the pictures need more than " +
                std::to_string(kPictureArchives) + " archives of at most " + std::to_string(limit) +
                " bytes");
        give_up();
        return;
    }

    std::vector<Placement> places(placed.size());
    std::vector<std::string> written;
    for (size_t p = 0; p < plan.size(); p++) {
        // An archive is kept whole when it is intact, is planned with as many pictures as it held,
        // and each of them is reused from that same archive; together these mean it holds the same
        // pictures as before.
        bool keep = was != nullptr && intact[p] && plan[p].size() == last_count[p];
        for (size_t k : plan[p]) keep = keep && placed[k].reused && placed[k].from.archive == p;
        if (keep) {
            for (size_t k : plan[p]) places[k] = placed[k].from;
            continue;
        }
        std::vector<std::string> names;
        for (size_t k : plan[p]) names.push_back(placed[k].entry);
        // Called by write_data_archive for the i-th name: reused pictures are read from their old
        // archive, new ones from the pool.
        auto fetch = [&](size_t i, std::vector<uint8_t>* bytes, std::string* errors) {
            const Picture& pic = placed[plan[p][i]];
            const fs::path from =
                pic.reused ? b.out / picture_archive_name(pic.from.archive) : pool_path;
            if (read_range(from, pic.from.offset, pic.from.length, bytes)) return true;
            *errors += from.string() + ": cannot read " + std::to_string(pic.from.length) +
                       " bytes at " + std::to_string(pic.from.offset) + "\n";
            return false;
        };
        std::vector<uint64_t> offsets;
        std::string errors;
        // New archives are written under ".new" names, so the old archives stay readable for
        // reused pictures until every new archive is done.
        const std::string target = b.out_path(picture_archive_name(p) + ".new");
        if (!write_data_archive(PackFamily::Pictures, target, names, fetch, &offsets, &errors)) {
            b.errors_text(errors);
            // The ".new" files of archives already finished are removed too.
            for (const std::string& w : written) fs::remove(b.out / (w + ".new"), ec);
            give_up();
            return;
        }
        // write_data_archive returns each entry's offset, which becomes that picture's new place.
        for (size_t i = 0; i < plan[p].size(); i++)
            places[plan[p][i]] = Placement{p, offsets[i], placed[plan[p][i]].from.length};
        written.push_back(picture_archive_name(p));
    }
    // The renames come only after every archive is written and the pool is no longer needed.
    fs::remove(pool_path, ec);
    for (const std::string& w : written) {
        fs::rename(b.out / (w + ".new"), b.out / w, ec);
        if (ec) {
            b.error(b.out_path(w) + ": cannot write: " + ec.message());
            keep_last(b, name);
            return;
        }
    }

    // The record: the pictures made, in source order, and the archives.
    Job done;
    done.key = want.key;
    std::vector<size_t> order(placed.size());
    for (size_t k = 0; k < order.size(); k++) order[k] = k;
    std::sort(order.begin(), order.end(),
              [&](size_t x, size_t y) { return placed[x].input < placed[y].input; });
    for (size_t k : order) {
        done.inputs.push_back(want.inputs[placed[k].input]);
        done.places.push_back(places[k]);
    }
    // One output per archive in index order, so outputs[p] is picture_archive_name(p), as the
    // intact check expects.
    for (size_t p = 0; p < plan.size(); p++) {
        FileStamp out;
        if (!output_stamp(b, picture_archive_name(p), &out)) {
            keep_last(b, name);
            return;
        }
        done.outputs.push_back(out);
    }
    // An empty record is not stored.
    if (!done.inputs.empty()) b.next[name] = done;
    const size_t reused = static_cast<size_t>(
        std::count_if(placed.begin(), placed.end(), [](const Picture& p) { return p.reused; }));
    std::string line = b.src_path(folder) + ": " + std::to_string(encoded) + " encoded, " +
                       std::to_string(reused) + " reused";
    for (const std::string& w : written) line += "; wrote " + b.out_path(w);
    b.done(line);
}

// A kit-format folder: packed into the kit container FOLDER.vla, or copied as the folder.
void build_kit_folder(Build& b, const std::string& folder, const std::string& family) {
    const std::string name = "kit " + family;
    Job want;
    want.key = b.opt.kit_folders ? "folder" : "container";
    want.inputs = scan(b, folder, true);
    if (want.inputs.empty() || up_to_date(b, name, want)) return;
    if (b.opt.kit_folders) {
        std::vector<std::string> targets;
        Job files;
        files.key = want.key;
        for (const FileStamp& f : want.inputs) {
            bool ok = false;
            // The path below the kit folder: "vl_cv2/a/b.png" gives "a/b.png".
            const std::string inside = f.rel.substr(f.rel.find('/') + 1);
            // Only the success flag matters here; the converted name is not used.
            kit::utf8_to_sjis(inside, &ok);
            if (!ok) {
                b.error(b.src_path(f.rel) +
                        ": the file name has characters without a Shift-JIS form");
                continue;
            }
            files.inputs.push_back(f);
            targets.push_back(family + "/" + inside);
        }
        Job done;
        size_t copied = 0;
        run_copies(b, name, files, targets, &done, &copied);
        if (!done.inputs.empty()) b.next[name] = done;
        b.done(b.out_path(family) + ": " + count(copied, "file") + " copied");
        return;
    }
    std::vector<kit::KitArchiveInput> entries;
    std::string errors, error;
    const std::string target = family + ".vla";
    // Errors from collecting the files and from writing the container are reported together.
    if (!collect_kit_inputs({b.src_path(folder)}, &entries, &errors) ||
        !kit::write_kit_archive(b.out_path(target), entries, &error)) {
        b.errors_text(errors + error);
        keep_last(b, name);
        return;
    }
    FileStamp out;
    if (!output_stamp(b, target, &out)) return keep_last(b, name);
    want.outputs = {out};
    b.next[name] = want;
    b.done(b.out_path(target) + ": " + count(entries.size(), "file") + " packed");
}

// The loop points of music/streamed.txt: entry name -> loop. Lines "NAME START [END]" in
// seconds, '#' begins a comment; NAME is a file stem or entry name that ends with the music
// number (M01, bgm_1).
bool read_stream_settings(Build& b, const std::string& rel,
                          std::map<std::string, AudioLoop>* loops) {
    std::vector<uint8_t> bytes;
    if (!read_file(b.src / rel, &bytes)) {
        b.error(b.src_path(rel) + ": cannot read the file");
        return false;
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    bool ok = true;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        number++;
        const std::string where = b.src_path(rel) + ":" + std::to_string(number);
        // Everything from '#' on is dropped, so blank and comment-only lines yield no name and are
        // skipped.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string name, start, end, extra;
        if (!(words >> name)) continue;
        words >> start >> end >> extra;
        std::string entry, errors;
        AudioLoop loop;
        // The whole word must be a number from 0 to below 1e7 seconds.
        auto number_of = [](const std::string& w, double* v) {
            char* stop = nullptr;
            *v = std::strtod(w.c_str(), &stop);
            return !w.empty() && *stop == '\0' && *v >= 0 && *v < 1e7;
        };
        if (!music_entry_name(name, &entry, &errors)) {
            b.error(where + ": '" + name + "' does not end with a music number (M01, bgm_1)");
            ok = false;
        } else if (start.empty() || !number_of(start, &loop.start) ||
                   (!end.empty() && !number_of(end, &loop.end)) || !extra.empty()) {
            b.error(where + ": expected NAME LOOP_START [LOOP_END], in seconds");
            ok = false;
        } else if (!end.empty() && loop.end <= loop.start) {
            b.error(where + ": the loop ends at or before its start");
            ok = false;
        } else if (!loops->insert({entry, loop}).second) {
            b.error(where + ": a second line for " + entry);
            ok = false;
        }
    }
    return ok;
}

// Streamed music: WAV and Ogg files encoded, streamed-music files taken as they are, into
// vl_bgm.vla; the title asks for it with music/streamed.txt.
void build_streamed_music(Build& b, Job want, const std::string& settings) {
    want.key = "streamed";
    if (up_to_date(b, "music", want)) return;
    const int errors_before = b.errors;
    std::map<std::string, AudioLoop> loops;
    // Bad settings stop the job before any file is encoded.
    if (!read_stream_settings(b, settings, &loops)) return keep_last(b, "music");
    std::vector<std::string> names, paths;
    std::map<std::string, std::string> by_entry;
    for (const FileStamp& f : want.inputs) {
        if (f.rel == settings) continue;
        std::string entry, errors;
        if (!music_entry_name(b.src_path(f.rel), &entry, &errors)) {
            b.errors_text(errors);
            continue;
        }
        auto [at, fresh] = by_entry.insert({entry, f.rel});
        if (!fresh) {
            b.error(b.src_path(f.rel) + ": a second file for " + entry + " (" +
                    b.src_path(at->second) + ")");
            continue;
        }
        names.push_back(entry);
        paths.push_back(b.src_path(f.rel));
    }
    // Loop points for an entry that no file makes are errors too.
    for (const auto& [entry, loop] : loops)
        if (by_entry.count(entry) == 0)
            b.error(b.src_path(settings) + ": loop points for " + entry + ", which no file makes");
    // Any error so far keeps the last record and stops before encoding.
    if (b.errors != errors_before) return keep_last(b, "music");
    std::vector<std::string> report;
    // Chooses by extension. Other files must begin with the bytes "WADY" and are taken as they
    // are. WAV and Ogg files are encoded with their loop, or with the default loop from 0 to the
    // end, and with scale 0.
    auto fetch = [&](size_t i, std::vector<uint8_t>* data, std::string* errors) {
        if (!ends_with_ci(paths[i], ".wav") && !ends_with_ci(paths[i], ".ogg")) {
            if (read_file(paths[i], data) && data->size() >= 4 &&
                std::memcmp(data->data(), "WADY", 4) == 0)
                return true;
            *errors += paths[i] + ": not a WAV, Ogg or streamed-music file\n";
            return false;
        }
        auto it = loops.find(names[i]);
        vela::WadyEncodeResult result;
        std::string error;
        if (!encode_audio_file(paths[i], it == loops.end() ? AudioLoop{} : it->second, 0, &result,
                               &error)) {
            *errors += error + "\n";
            return false;
        }
        char line[64];
        // One report line per encoded piece, e.g. "M01 (scale 12, 38.5 dB)".
        std::snprintf(line, sizeof line, "scale %d, %.1f dB", result.scale, result.snr_db);
        report.push_back(names[i] + " (" + line + ")");
        *data = std::move(result.bytes);
        return true;
    };
    std::string errors;
    FileStamp out;
    if (!write_data_archive(PackFamily::Music, b.out_path("vl_bgm.vla"), names, fetch, nullptr,
                            &errors)) {
        b.errors_text(errors);
        return keep_last(b, "music");
    }
    if (!output_stamp(b, "vl_bgm.vla", &out)) return keep_last(b, "music");
    want.outputs = {out};
    b.next["music"] = want;
    std::string line = b.out_path("vl_bgm.vla") + ": " + count(names.size(), "piece") + " of streamed music";
    for (size_t i = 0; i < report.size(); i++) line += (i == 0 ? "; encoded " : ", ") + report[i];
    b.done(line);
}

// SRC/music: streamed-music files into vl_bgm.vla, or Ogg files copied as vl_ogmBGM%02d.OGG with
// the vl_ogm.vla that makes the engine play them; with music/streamed.txt, WAV and Ogg files
// encoded as streamed music.
void build_music(Build& b, const std::string& folder) {
    Job streamed, ogg, all;
    std::string settings;
    if (!folder.empty())
        for (const FileStamp& f : scan(b, folder, true)) {
            all.inputs.push_back(f);
            // Only a streamed.txt directly below the music folder counts; the path's first part is
            // the folder itself.
            if (lower(f.rel.substr(f.rel.find('/') + 1)) == "streamed.txt") settings = f.rel;
            (ends_with_ci(f.rel, ".ogg") ? ogg : streamed).inputs.push_back(f);
        }
    if (!settings.empty()) return build_streamed_music(b, all, settings);
    // Mixing the kinds is an error; both old records are kept.
    if (!streamed.inputs.empty() && !ogg.inputs.empty()) {
        b.error(b.src_path(folder) +
                ": holds both Ogg files and streamed-music files; a title plays one kind "
                "(with streamed.txt, Ogg and WAV files are encoded as streamed music)");
        keep_last(b, "music");
        keep_last(b, "ogg music");
        return;
    }

    // Without streamed.txt, the music files are packed as they are.
    if (!streamed.inputs.empty() && !up_to_date(b, "music", streamed)) {
        std::vector<std::string> inputs;
        for (const FileStamp& f : streamed.inputs) inputs.push_back(b.src_path(f.rel));
        std::string errors;
        FileStamp out;
        if (!pack_archive(PackFamily::Music, b.out_path("vl_bgm.vla"), inputs, &errors)) {
            b.errors_text(errors);
            keep_last(b, "music");
        } else if (output_stamp(b, "vl_bgm.vla", &out)) {
            streamed.outputs = {out};
            b.next["music"] = streamed;
            b.done(b.out_path("vl_bgm.vla") + ": " + count(inputs.size(), "music file") +
                   " packed");
        }
    }

    if (ogg.inputs.empty() || up_to_date(b, "ogg music", ogg)) return;
    Job files;
    std::vector<std::string> targets;
    std::set<std::string> seen;
    for (const FileStamp& f : ogg.inputs) {
        std::string entry, errors;
        if (!music_entry_name(b.src_path(f.rel), &entry, &errors)) {
            b.errors_text(errors);
            continue;
        }
        // The target drops the entry's first character: an entry M01 gives vl_ogmBGM01.OGG.
        const std::string target = "vl_ogmBGM" + entry.substr(1) + ".OGG";
        if (!seen.insert(target).second) {
            b.error(b.src_path(f.rel) + ": a second Ogg file for music " + entry.substr(1));
            continue;
        }
        files.inputs.push_back(f);
        targets.push_back(target);
    }
    Job done;
    size_t copied = 0;
    run_copies(b, "ogg music", files, targets, &done, &copied);
    std::string error;
    FileStamp out;
    // vl_ogm.vla is written as an empty kit container each time this job runs.
    if (!kit::write_kit_archive(b.out_path("vl_ogm.vla"), {}, &error)) {
        b.error(error);
        return keep_last(b, "ogg music");
    }
    if (!output_stamp(b, "vl_ogm.vla", &out)) return keep_last(b, "ogg music");
    // vl_ogm.vla is added after the copies, so this record has one more output than inputs;
    // run_copies bounds its reuse lookup by both lists.
    done.outputs.push_back(out);
    b.next["ogg music"] = done;
    b.done(b.out_path("vl_ogm.vla") + ": Ogg music, " + count(copied, "file") + " copied");
}

// SRC/files: copied into the title folder as they are.
void build_files(Build& b, const std::string& folder) {
    const std::string name = "files";
    Job want;
    want.key = "copy";
    if (!folder.empty()) want.inputs = scan(b, folder, true);
    if (want.inputs.empty() || up_to_date(b, name, want)) return;
    // A file may not take the place of something the build makes.
    std::set<std::string> made = {lower(kManifestFile), lower(kPoolFile)};
    for (const auto& [job_name, job] : b.next)
        for (const FileStamp& o : job.outputs) made.insert(lower(o.rel));
    Job files;
    files.key = want.key;
    std::vector<std::string> targets;
    for (const FileStamp& f : want.inputs) {
        // The path below the files folder: "files/readme.txt" gives "readme.txt".
        const std::string target = f.rel.substr(f.rel.find('/') + 1);
        if (made.count(lower(target)) != 0) {
            b.error(b.src_path(f.rel) + ": would replace " + b.out_path(target) +
                    ", which the build makes");
            continue;
        }
        files.inputs.push_back(f);
        targets.push_back(target);
    }
    Job done;
    size_t copied = 0;
    run_copies(b, name, files, targets, &done, &copied);
    if (!done.inputs.empty()) b.next[name] = done;
    b.done(b.src_path(folder) + ": " + count(copied, "file") + " copied into " + b.out.string());
}

// Outputs of the last build that no job of this one made are removed, with the folders they
// leave empty.
void remove_stale_outputs(Build& b) {
    std::set<std::string> now;
    for (const auto& [name, job] : b.next)
        for (const FileStamp& o : job.outputs) now.insert(o.rel);
    for (const auto& [name, job] : b.last) {
        for (const FileStamp& o : job.outputs) {
            if (now.count(o.rel) != 0) continue;
            std::error_code ec;
            if (!fs::remove(b.out / o.rel, ec)) continue;
            b.done(b.out_path(o.rel) + ": removed (no source makes it any more)");
            for (fs::path dir = (b.out / o.rel).parent_path();
                 dir.has_relative_path() && dir != b.out; dir = dir.parent_path())
                if (!fs::remove(dir, ec)) break;
        }
    }
}

// The kit-format family a top-level folder name stands for ("vl_cv2"), or "".
std::string kit_family(const std::string& folder) {
    const std::string n = lower(folder);
    if (n == "vl_jpg" || n == "vl_anim") return n;
    for (const char* base : {"vl_pg", "vl_cv", "vl_se"}) {
        const std::string b = base;
        if (n.compare(0, b.size(), b) != 0) continue;
        const std::string number = n.substr(b.size());
        if (number.empty()) return n;
        if (number.size() <= 2 && number[0] != '0' &&
            number.find_first_not_of("0123456789") == std::string::npos) {
            const int p = std::stoi(number);
            if (p >= 2 && p <= kKitArchives) return n;
        }
    }
    return "";
}

// /proc/self/exe exists on Linux. Where it cannot be stamped the key holds "unknown", and
// rebuilding the tool then does not by itself rebuild the definition and scripts.
std::string tool_stamp() {
    Stamp s;
    if (!stamp_of("/proc/self/exe", &s)) return "unknown";
    return std::to_string(s.size) + ":" + std::to_string(s.mtime);
}

}  // namespace

// The order is needed: the definition before the scripts, the files after the jobs whose outputs
// they must not replace, stale removal after every job, the manifest last.
int build_title(const BuildTitleOptions& options, std::ostream& log, std::ostream& err) {
    Build b;
    b.opt = options;
    b.src = options.source;
    b.out = options.out;
    b.log = &log;
    b.err = &err;
    std::error_code ec;
    if (!fs::is_directory(b.src, ec)) {
        err << options.source << ": no such folder (the title's source folder)\n";
        return 1;
    }
    // OUT is made before the equivalence test, which needs both paths to exist.
    fs::create_directories(b.out, ec);
    if (!fs::is_directory(b.out, ec)) {
        err << options.out << ": cannot make the folder\n";
        return 1;
    }
    if (fs::equivalent(b.src, b.out, ec)) {
        err << options.out << ": the title folder must not be the source folder\n";
        return 1;
    }
    b.tool = tool_stamp();
    b.last = read_manifest(b.out / kManifestFile);

    // The parts of the source folder, by name without regard to ASCII case.
    std::map<std::string, std::string> parts;  // lower-case name -> name as found
    for (fs::directory_iterator it(b.src, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        std::error_code e2;
        const bool folder = it->is_directory(e2);
        // Names starting with '.' and OUT itself, when it lies inside SRC, are passed over.
        if (file.empty() || file[0] == '.' || (folder && fs::equivalent(it->path(), b.out, e2)))
            continue;
        const std::string key = lower(file);
        // Unknown folders get a warning; unknown plain files are passed over silently.
        const bool known = key == "config.txt" || key == "script" || key == "pictures" ||
                           key == "music" || key == "files" || !kit_family(file).empty();
        if (!known) {
            if (folder) b.warning(b.src_path(file), "not a part of a title source; left out");
            continue;
        }
        auto [at, fresh] = parts.insert({key, file});
        // Two names that differ only in ASCII case and both name a part are an error.
        if (!fresh) b.error(b.src_path(file) + ": the same name as " + b.src_path(at->second));
    }
    if (ec) b.error(options.source + ": cannot list the folder: " + ec.message());
    auto part = [&](const std::string& key) {
        auto it = parts.find(key);
        return it == parts.end() ? std::string() : it->second;
    };
    // Without config.txt the build stops before writing any manifest.
    if (part("config.txt").empty()) {
        err << b.src_path("config.txt") << ": missing; a title source keeps its game definition "
                                             "here (velatool config's text form)\n";
        return 1;
    }

    std::vector<uint8_t> definition;
    if (build_config(b, part("config.txt"), &definition)) {
        if (part("script").empty())
            b.error(b.src_path("script") + ": missing; a title needs its scripts here");
        else
            build_scripts(b, part("script"), definition);
    } else {
        // Scripts cannot be compiled without a definition, so their old record is kept.
        keep_last(b, "scripts");
    }
    build_pictures(b, part("pictures"));
    for (const auto& [key, file] : parts)
        if (!kit_family(file).empty()) build_kit_folder(b, file, kit_family(file));
    build_music(b, part("music"));
    build_files(b, part("files"));
    remove_stale_outputs(b);

    // What the checker finds: warnings, or with --strict a failed build.
    std::vector<CheckFinding> findings;
    std::string check_error;
    // The checker looks at the source. Its findings are printed as warnings; when it cannot run,
    // nothing is printed.
    if (check_title_source(options.source, options.encoding, false, &findings, &check_error))
        for (const CheckFinding& f : findings) err << f.format("warning") << '\n';

    // The manifest is written even after errors, with the error count on its "incomplete" line.
    const std::string text = manifest_text(b.next, b.errors);
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bool written = false;
    write_output(b, kManifestFile, bytes, &written);
    if (b.errors != 0) {
        err << options.source << ": " << b.errors << (b.errors == 1 ? " error" : " errors") << "; "
            << options.out << " is not complete\n";
        return 1;
    }
    if (options.strict && !findings.empty()) {
        err << options.source << ": " << findings.size()
            << (findings.size() == 1 ? " warning" : " warnings") << ", and --strict fails the build on them\n";
        return 1;
    }
    // "up to date" is printed only when no job logged an action.
    if (b.actions == 0) log << options.out << ": up to date\n";
    return 0;
}

}  // namespace velatool

namespace {

// The stamps of every file below SRC (OUT left out), to tell when a source changed.
std::string source_signature(const fs::path& src, const fs::path& out) {
    std::string signature;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(src, fs::directory_options::follow_directory_symlink, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (it->is_directory(e2) && fs::equivalent(it->path(), out, e2)) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(e2)) continue;
        velatool::Stamp s;
        if (velatool::stamp_of(it->path(), &s))
            signature += it->path().string() + '\t' + std::to_string(s.size) + '\t' +
                         std::to_string(s.mtime) + '\n';
    }
    return signature;
}

}  // namespace

// Options and the two folders may come in any order.
int run_build_title_command(int argc, char** argv) {
    velatool::BuildTitleOptions opt;
    std::vector<std::string> folders;
    bool watch = false;
    auto usage = [](const std::string& problem) {
        if (!problem.empty()) std::cerr << "velatool build-title: " << problem << "\n";
        std::cerr << "usage: velatool build-title [--encoding auto|cp932|utf-8] [--kit-folders]\n"
                     "                            [--max-archive-size BYTES] [--force] [--strict] [--watch]\n"
                     "                            SRC OUT\n";
        return 2;
    };
    for (int i = 0; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--encoding") {
            if (i + 1 >= argc || !velatool::parse_source_encoding(argv[++i], &opt.encoding))
                return usage("--encoding is auto, cp932 or utf-8");
        } else if (a == "--kit-folders") {
            opt.kit_folders = true;
        } else if (a == "--force") {
            opt.force = true;
        } else if (a == "--strict") {
            opt.strict = true;
        } else if (a == "--watch") {
            watch = true;
        } else if (a == "--max-archive-size") {
            char* end = nullptr;
            const char* v = i + 1 < argc ? argv[++i] : "";
            const unsigned long long n = std::strtoull(v, &end, 10);
            // strtoull accepts a leading '-' and wraps it, so '-' is refused explicitly; the range
            // is 1 to 4294967295.
            if (end == v || *end != '\0' || *v == '-' || n < 1 || n > 0xFFFFFFFFull)
                return usage("--max-archive-size is a number of bytes up to 4294967295");
            opt.max_archive_size = n;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option " + a);
        } else {
            folders.push_back(a);
        }
    }
    if (folders.size() != 2)
        return usage(folders.size() < 2 ? "SRC and OUT are needed" : "too many arguments");
    opt.source = folders[0];
    opt.out = folders[1];
    // With --watch, this function never returns.
    if (!watch) return velatool::build_title(opt, std::cout, std::cerr);
    // --watch: build, then build again whenever a source changes (a running `vela --reload`
    // takes the new scripts at its next page), until interrupted.
    for (;;) {
        // The signature is taken before the build, so a change made while the build runs starts
        // another one.
        const std::string before = source_signature(opt.source, opt.out);
        velatool::build_title(opt, std::cout, std::cerr);
        std::cout << opt.source << ": watching for changes (Ctrl-C stops)" << std::endl;
        std::cerr.flush();
        // Polls every 300 ms.
        while (source_signature(opt.source, opt.out) == before)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}
