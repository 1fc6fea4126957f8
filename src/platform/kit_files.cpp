// Files inside the title folder, the settings store, the single-instance lock and the
// Shift-JIS conversion.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/kit.h"

namespace kit {

namespace {

// Root under which every title-relative name is resolved; it is "." until set_title_folder runs,
// and it never ends in a slash unless it is "/" itself.
std::string g_title_folder = ".";

// stat follows symbolic links, so a link to a folder counts as a folder here, and a link to a file
// counts as a file in is_file.
bool is_dir(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Only ASCII letters are folded, so the bytes of Shift-JIS or UTF-8 characters must match exactly.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Names of different byte lengths never match, so this is a byte-by-byte comparison that ignores
// case only for A-Z.
bool equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// The entry of folder whose name equals name, exactly or else without regard to case.
bool find_entry(const std::string& folder, const std::string& name, std::string* found) {
    // The exact name is tried first with lstat, so the folder is scanned only when no entry has
    // exactly that name; lstat also accepts a dangling symbolic link.
    std::string exact = folder + "/" + name;
    struct stat st;
    if (::lstat(exact.c_str(), &st) == 0) {
        *found = name;
        return true;
    }
    // An unopenable folder, for example one whose earlier component was not found, yields no
    // match.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool ok = false;
    // The first case-insensitive match in readdir order wins, so with "A.txt" and "a.txt" both
    // present, a request for "a.TXT" may get either one.
    while (struct dirent* e = ::readdir(dir)) {
        if (equal_ignoring_case(e->d_name, name)) {
            *found = e->d_name;
            ok = true;
            break;
        }
    }
    ::closedir(dir);
    return ok;
}

// Splits a Windows-style name into its components; false when it would leave the folder.
bool split_name(const std::string& utf8, std::vector<std::string>* parts) {
    // An embedded NUL would cut the name short in the C path calls, so it is refused outright.
    if (utf8.empty() || utf8.find('\0') != std::string::npos) return false;
    if (utf8[0] == '/' || utf8[0] == '\\') return false;
    // A name such as "C:save.dat" has a drive letter and is refused even without a slash.
    if (utf8.size() >= 2 && utf8[1] == ':') return false;  // drive letter
    std::string cur;
    // Drops empty components (from doubled separators) and ".", and refuses ".." wherever it
    // appears. For example, "data\\.\\bgm//a.ogg" becomes data, bgm, a.ogg, while "a\\..\\b" fails
    // although it would stay inside the folder.
    auto flush = [&]() {
        if (cur.empty() || cur == ".") {
            cur.clear();
            return true;
        }
        if (cur == "..") return false;
        parts->push_back(cur);
        cur.clear();
        return true;
    };
    for (char c : utf8) {
        if (c == '\\' || c == '/') {
            if (!flush()) return false;
        } else {
            cur += c;
        }
    }
    if (!flush()) return false;
    // A name made only of separators and dots, such as ".\\", leaves no component and is refused.
    return !parts->empty();
}

// Converts with iconv between the two charset names. If the converter cannot be opened, the input
// comes back unchanged with *ok false. Otherwise, each bad input character becomes one '?', *ok
// turns false, and the conversion goes on.
std::string convert(const std::string& in, const char* to, const char* from, bool* ok) {
    if (ok != nullptr) *ok = true;
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (ok != nullptr) *ok = false;
        return in;
    }
    std::string out;
    // Only a starting size; out grows as needed.
    out.reserve(in.size() * 2);
    char buf[256];
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        // iconv advances src, left, dst and room. The bytes it produced are appended before the
        // error is looked at, so nothing converted before a bad character is lost.
        size_t r = ::iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r == static_cast<size_t>(-1)) {
            // E2BIG only means the 256-byte buffer filled up; the loop goes round with an empty
            // buffer.
            if (errno == E2BIG) continue;
            // An invalid or incomplete sequence: one '?' for one input character.
            if (ok != nullptr) *ok = false;
            out += '?';
            // How many input bytes one '?' stands for. From UTF-8, it is the lead byte plus its
            // continuation bytes (10xxxxxx), for a bad sequence or one that CP932 cannot hold.
            // From CP932, it is a lead byte in 0x81-0x9F or 0xE0-0xFC plus its second byte when
            // one remains. Otherwise, it is one byte.
            size_t skip = 1;
            unsigned char c = static_cast<unsigned char>(*src);
            if (std::strcmp(from, "UTF-8") == 0) {
                while (skip < left && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80) skip++;
            } else if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && left >= 2) {
                skip = 2;
            }
            // After skipping, the converter is reset to its initial state so the next character
            // starts clean.
            src += skip;
            left -= skip;
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    ::iconv_close(cd);
    return out;
}

}  // namespace

std::string sjis_to_utf8(const std::string& sjis) {
    // Pure ASCII is returned as it is, without opening a converter, because those bytes are the
    // same in CP932 and UTF-8.
    bool plain = true;
    for (char c : sjis) plain = plain && static_cast<unsigned char>(c) < 0x80;
    if (plain) return sjis;
    // No ok is asked for, so bytes that are not valid CP932 silently become '?'.
    return convert(sjis, "UTF-8", "CP932", nullptr);
}

std::string utf8_to_sjis(const std::string& utf8, bool* ok) {
    bool plain = true;
    for (char c : utf8) plain = plain && static_cast<unsigned char>(c) < 0x80;
    if (plain) {
        if (ok != nullptr) *ok = true;
        return utf8;
    }
    // *ok reports whether every character had a CP932 form; the others become '?'.
    return convert(utf8, "CP932", "UTF-8", ok);
}

// ---------------------------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------------------------

void set_title_folder(const std::string& utf8_path) {
    // An empty path means the working folder. Trailing slashes are trimmed so that joining with
    // "/" gives single separators, but "/" itself is kept.
    g_title_folder = utf8_path.empty() ? "." : utf8_path;
    while (g_title_folder.size() > 1 && g_title_folder.back() == '/') g_title_folder.pop_back();
}

const std::string& title_folder() { return g_title_folder; }

// Walks the components in order and looks each one up case-insensitively under the path built so
// far. Example: for "Save\\Slot1.dat", when "save" exists but no slot file does, the result is
// "<root>/save/Slot1.dat" if must_exist is false, and "" if it is true. Once one component is
// missing, later lookups fail at opendir and are appended as given. A refused name gives "".
std::string resolve_path(const std::string& sjis_name, bool must_exist) {
    std::vector<std::string> parts;
    if (!split_name(sjis_to_utf8(sjis_name), &parts)) return {};
    std::string path = g_title_folder;
    for (size_t i = 0; i < parts.size(); i++) {
        std::string found;
        if (find_entry(path, parts[i], &found)) {
            path += "/" + found;
        } else if (must_exist) {
            return {};
        } else {
            path += "/" + parts[i];
        }
    }
    return path;
}

bool file_exists(const std::string& sjis_name) {
    std::string p = resolve_path(sjis_name, true);
    // A real regular file is checked before the archives; a real folder of that name does not
    // count, but an archive entry still can.
    return (!p.empty() && is_file(p)) || archive_file_exists(sjis_name);
}

// A change marker rather than a time: the nanosecond mtime plus the file size, so a rewrite of a
// different size changes it even when the mtime is the same. Archive entries and missing files
// give -1.
int64_t file_stamp(const std::string& sjis_name) {
    const std::string p = resolve_path(sjis_name, true);
    struct stat st;
    if (p.empty() || ::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec +
           static_cast<int64_t>(st.st_size);
}

bool folder_exists(const std::string& sjis_name) {
    std::string p = resolve_path(sjis_name, true);
    return (!p.empty() && is_dir(p)) || archive_folder_exists(sjis_name);
}

namespace {
// Reads at most max_bytes in 64 KiB chunks. A longer file is cut at the limit and still returns
// true; false means the open failed or a read error occurred, and out then holds the bytes read
// before it.
bool read_path(const std::string& path, std::vector<uint8_t>* out, size_t max_bytes) {
    out->clear();
    if (!is_file(path)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t buf[65536];
    bool ok = true;
    // Example: with max_bytes 100000, it reads 65536 and then 34464 bytes, and the loop ends
    // because the limit is reached without another fread.
    while (out->size() < max_bytes) {
        size_t want = std::min(sizeof buf, max_bytes - out->size());
        size_t n = std::fread(buf, 1, want, f);
        out->insert(out->end(), buf, buf + n);
        if (n < want) {
            ok = std::ferror(f) == 0;
            break;
        }
    }
    std::fclose(f);
    return ok;
}

// Test hooks: the first makes every commit stop before its rename; the second counts the renames
// rename_host_file still lets through.
bool g_crash_before_rename = false;
int g_renames_before_crash = -1;   // -1: no crash planned

// Flushes a folder's entry table, so that a rename in it survives a power cut.
void sync_folder_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    // The folder part of the path: "a/b/c" gives "a/b", "/a" gives "/", and a bare "c" gives ".".
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The sync is best effort; a folder that cannot be opened is skipped without error.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Writes the data into a new temporary file beside path and flushes it; its name, or "".
std::string stage_path(const std::string& path, const void* data, size_t size) {
    // The process id in the name keeps two processes that write the same file from sharing a
    // temporary; a leftover from this process is truncated by O_TRUNC.
    std::string tmp = path + ".tmp-" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return {};
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    // Short writes go on from where they stopped, and EINTR is retried; any other error removes
    // the temporary.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            ::unlink(tmp.c_str());
            return {};
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data must be on disk before the rename makes it visible, so after a crash the file holds
    // either its old text or the whole new one.
    if (::fsync(fd) != 0) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return {};
    }
    if (::close(fd) != 0) {
        ::unlink(tmp.c_str());
        return {};
    }
    return tmp;
}

// rename replaces path in one step; a failed rename removes the temporary. sync_folder false lets
// a caller rename several files and flush the folder once through sync_host_folder.
bool commit_path(const std::string& tmp, const std::string& path, bool sync_folder = true) {
    if (g_crash_before_rename) return false;   // the temporary file stays, as after a crash
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    if (sync_folder) sync_folder_of(path);
    return true;
}

bool write_path_atomic(const std::string& path, const void* data, size_t size) {
    std::string tmp = stage_path(path, data, size);
    return !tmp.empty() && commit_path(tmp, path);
}

// Creates the parents first by recursion, stopping at the root (slash at 0) or at a relative first
// component. EEXIST is accepted, so a folder made by someone else meanwhile is no failure.
bool make_dirs(const std::string& path) {
    if (path.empty() || is_dir(path)) return true;
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !make_dirs(path.substr(0, slash))) return false;
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}
}  // namespace

bool read_file(const std::string& sjis_name, std::vector<uint8_t>* out, size_t max_bytes) {
    std::string p = resolve_path(sjis_name, true);
    if (!p.empty() && is_file(p)) return read_path(p, out, max_bytes);
    // Also reached when the real path exists but is not a regular file.
    return archive_read_file(sjis_name, out, max_bytes);  // real files win over kit archives
}

bool write_file(const std::string& sjis_name, const void* data, size_t size) {
    // Missing folders on the way are taken as named, not created, so the write fails unless they
    // already exist.
    std::string p = resolve_path(sjis_name, false);
    return !p.empty() && write_path_atomic(p, data, size);
}

bool delete_file(const std::string& sjis_name) {
    std::string p = resolve_path(sjis_name, true);
    return !p.empty() && is_file(p) && ::unlink(p.c_str()) == 0;
}

bool make_folder(const std::string& sjis_name) {
    std::string p = resolve_path(sjis_name, false);
    return !p.empty() && make_dirs(p);
}

// ---------------------------------------------------------------------------------------------
// Files at host paths
// ---------------------------------------------------------------------------------------------

bool host_file_exists(const std::string& utf8_path) { return is_file(utf8_path); }
bool host_folder_exists(const std::string& utf8_path) { return is_dir(utf8_path); }

// -1 for a missing path or for anything that is not a regular file.
int64_t host_file_size(const std::string& utf8_path) {
    struct stat st;
    if (::stat(utf8_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t host_file_time(const std::string& utf8_path) {
    struct stat st;
    if (::stat(utf8_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // Nanoseconds since the epoch; unlike file_stamp, the size is not added.
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool read_host_file(const std::string& utf8_path, std::vector<uint8_t>* out, size_t max_bytes) {
    return read_path(utf8_path, out, max_bytes);
}

// pread at absolute offsets shares no file position. Reaching the end of the file before size
// bytes (n == 0) fails the whole call, and out may then hold part of the range.
bool read_host_file_range(const std::string& utf8_path, uint64_t offset, size_t size, void* out) {
    if (!is_file(utf8_path)) return false;
    int fd = ::open(utf8_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char* p = static_cast<char*>(out);
    size_t done = 0;
    bool ok = true;
    while (done < size) {
        ssize_t n = ::pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return ok;
}

bool write_host_file(const std::string& utf8_path, const void* data, size_t size) {
    return !utf8_path.empty() && write_path_atomic(utf8_path, data, size);
}

// Staging and committing are split so that a caller can flush several files first and then rename
// them in the order it needs.
std::string stage_host_file(const std::string& utf8_path, const void* data, size_t size) {
    return utf8_path.empty() ? std::string() : stage_path(utf8_path, data, size);
}

bool commit_host_file(const std::string& staged_path, const std::string& utf8_path,
                      bool sync_folder) {
    return !staged_path.empty() && commit_path(staged_path, utf8_path, sync_folder);
}

bool rename_host_file(const std::string& from, const std::string& to, bool sync_folder) {
    // Test hook: once the count reaches 0, each rename is refused as if the program had died;
    // every successful rename counts down, and -1 never stops one.
    if (g_renames_before_crash == 0) return false;   // the program "died" before this rename
    if (!is_file(from) || ::rename(from.c_str(), to.c_str()) != 0) return false;
    if (g_renames_before_crash > 0) g_renames_before_crash--;
    if (sync_folder) sync_folder_of(to);
    return true;
}

// Puts a complete copy of `from` at `to` in one step. It hard-links under a temporary name and
// renames it over `to`; if linking fails, it stages a full byte copy instead. The temporary is
// removed first so that a leftover one cannot make link fail.
bool link_host_file(const std::string& from, const std::string& to) {
    if (!is_file(from) || to.empty()) return false;
    std::string tmp = to + ".tmp-" + std::to_string(::getpid()) + "-link";
    ::unlink(tmp.c_str());
    if (::link(from.c_str(), tmp.c_str()) != 0) {
        std::vector<uint8_t> bytes;
        if (!read_path(from, &bytes, SIZE_MAX)) return false;
        tmp = stage_path(tmp, bytes.data(), bytes.size());
        if (tmp.empty()) return false;
    }
    const bool ok = ::rename(tmp.c_str(), to.c_str()) == 0;
    // Gone after the rename, except where `to` was a name of the same file already (the rename
    // then leaves both names).
    ::unlink(tmp.c_str());
    return ok;
}

void sync_host_folder(const std::string& utf8_path) {
    if (!utf8_path.empty()) sync_folder_of(utf8_path);
}

bool delete_host_file(const std::string& utf8_path) {
    if (!is_file(utf8_path) || ::unlink(utf8_path.c_str()) != 0) return false;
    sync_folder_of(utf8_path);
    return true;
}

bool make_host_folders(const std::string& utf8_path) { return make_dirs(utf8_path); }

bool host_folder_writable(const std::string& utf8_path) {
    // Writability is tested by creating a probe file with O_EXCL; if a probe of that name already
    // exists, the folder is reported as not writable.
    if (!is_dir(utf8_path)) return false;
    std::string probe = utf8_path + "/.vela-probe-" + std::to_string(::getpid());
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// Every entry kind is listed except "." and "..", sorted by bytes so that the order does not
// depend on the file system.
std::vector<std::string> list_host_folder(const std::string& utf8_path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(utf8_path.c_str());
    if (dir == nullptr) return names;
    while (struct dirent* e = ::readdir(dir)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

namespace {
// Precedence: the program's own variable with any non-empty value (which sets *forced), then the
// XDG variable only when it is an absolute path, then HOME plus fallback, or "." plus fallback
// when HOME is unset. Example: XDG_DATA_HOME=data is ignored.
std::string home_folder(const char* vela_var, const char* xdg_var, const char* fallback,
                        bool* forced) {
    if (forced != nullptr) *forced = false;
    const char* v = std::getenv(vela_var);
    if (v != nullptr && *v != '\0') {
        if (forced != nullptr) *forced = true;
        return v;
    }
    const char* xdg = std::getenv(xdg_var);
    if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/vela";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + fallback;
}
}  // namespace

std::string user_data_home(bool* forced) {
    return home_folder("VELA_DATA_HOME", "XDG_DATA_HOME", "/.local/share/vela", forced);
}

std::string user_cache_home(bool* forced) {
    return home_folder("VELA_CACHE_HOME", "XDG_CACHE_HOME", "/.cache/vela", forced);
}

void simulate_crash_before_rename(bool on) { g_crash_before_rename = on; }
void simulate_crash_after_renames(int renames) { g_renames_before_crash = renames; }

// ---------------------------------------------------------------------------------------------
// Settings store: one file per location, lines "NAME=value" (UTF-8, backslash escapes).
// ---------------------------------------------------------------------------------------------

namespace {

// Percent-encodes the location into one file name: ASCII letters, digits, '-', '_', space and
// every byte of 0x80 or above are kept, and all other bytes become %XX. So "a/b" becomes
// "a%2Fb.ini", and a location can never name a path outside the settings folder.
std::string settings_file(const std::string& location) {
    std::string utf8 = sjis_to_utf8(location);
    std::string name;
    for (unsigned char c : utf8) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == ' ' || c >= 0x80;
        if (keep) {
            name += static_cast<char>(c);
        } else {
            // Room for "%XX" and its terminating NUL.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            name += buf;
        }
    }
    return settings_folder() + "/" + name + ".ini";
}

// A value must stay on one line, so only the backslash and the line breaks are escaped; '=' needs
// no escape because the key ends at the first '='. Example: "a\nb" is stored as a\\nb.
std::string escape_value(const std::string& v) {
    std::string out;
    for (char c : v) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

// An unknown escape gives the character itself, and a lone backslash at the end is kept as it is.
std::string unescape_value(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); i++) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            char n = v[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += v[i];
        }
    }
    return out;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// The settings files' writer. While write-behind is on (the engine turns it on; tools and tests
// write at once), a changed file's new text is handed to a thread that writes it crash-safely
// (temporary file, flush, rename), so that the game never waits for the disk within a frame. The
// texts not yet on disk are what reads see; several changes to one file before the thread comes
// to it are written once. A write that fails stays pending and is tried again every second (and
// once more when the writer stops); the first failure of a file is reported once.
struct SettingsWriter {
    struct Pending {
        std::string text;
        bool failed = false;   // tried since it was queued, and the write failed
    };
    std::mutex lock;
    std::condition_variable wake;   // work came, or the thread is to stop
    std::condition_variable done;   // a write finished
    // One pending text per file, so a newer write to a file replaces its older text not yet
    // written.
    std::map<std::string, Pending> pending;        // file -> text not yet on disk
    // Copies of the text being written, so that a read during the unlocked disk write still sees
    // it.
    std::string writing_file, writing_text;        // the write in progress
    // true from a file's first reported failure until a write of it succeeds.
    std::map<std::string, bool> reported;          // files whose failure was reported
    std::thread thread;
    bool on = false;
    bool stop = false;
    int64_t failures = 0;
    // Also true when nothing is pending; the loop checks for emptiness before it relies on this.
    bool all_failed() const {
        for (const auto& [file, p] : pending)
            if (!p.failed) return false;
        return true;
    }
};

constexpr auto kSettingsRetry = std::chrono::seconds(1);

SettingsWriter& settings_writer() {
    // Never destroyed: the thread is joined by the exit handler, before static objects go.
    static SettingsWriter* w = new SettingsWriter;
    return *w;
}

// Writes one pending text (the writer's lock held on entry and on return).
void write_one_setting_file(SettingsWriter& w, std::unique_lock<std::mutex>& lk,
                            std::map<std::string, SettingsWriter::Pending>::iterator it) {
    w.writing_file = it->first;
    w.writing_text = std::move(it->second.text);
    // The entry is removed before the lock is dropped, so a settings_write during the disk write
    // creates a new pending text instead of being lost.
    w.pending.erase(it);
    const std::string file = w.writing_file;
    const std::string text = w.writing_text;
    lk.unlock();
    const bool ok = write_path_atomic(file, text.data(), text.size());
    // errno is read at once, before the locking can change it.
    const int error = errno;
    lk.lock();
    if (!ok) {
        ++w.failures;
        // Kept for the next try, unless a newer text came meanwhile.
        auto [again, fresh] = w.pending.try_emplace(file);
        if (fresh) again->second.text = text;
        again->second.failed = fresh;
        if (!w.reported[file]) {
            w.reported[file] = true;
            std::fprintf(stderr, "vela: the settings file %s could not be written (%s); trying again\n",
                         file.c_str(), std::strerror(error));
        }
    } else if (w.reported[file]) {
        w.reported[file] = false;
        std::fprintf(stderr, "vela: the settings file %s is written now\n", file.c_str());
    }
    w.writing_file.clear();
    w.writing_text.clear();
    // Wakes settings_flush, which waits on done.
    w.done.notify_all();
}

// Writes one file per pass, so between writes the lock is taken again and stop and new texts are
// seen.
void settings_writer_loop() {
    SettingsWriter& w = settings_writer();
    std::unique_lock<std::mutex> lk(w.lock);
    for (;;) {
        if (w.pending.empty()) {
            w.wake.wait(lk, [&] { return w.stop || !w.pending.empty(); });
        } else if (w.all_failed() &&
                   !w.wake.wait_for(lk, kSettingsRetry, [&] { return w.stop || !w.all_failed(); })) {
            // A second passed with only failed texts and no new work: all of them are marked
            // untried for one more round. When woken by a new text instead, the failed ones keep
            // waiting.
            for (auto& [file, p] : w.pending) p.failed = false;   // time for one more round
        }
        if (w.stop) {
            // Every pending text is tried once more; what still fails is left (reported above).
            std::vector<std::string> files;
            // The names are copied first because write_one_setting_file erases entries and may
            // insert them again, which would break an iteration over pending.
            for (const auto& [file, p] : w.pending) files.push_back(file);
            for (const std::string& file : files) {
                auto it = w.pending.find(file);
                if (it != w.pending.end()) write_one_setting_file(w, lk, it);
            }
            // Texts that failed their last try are dropped here.
            w.pending.clear();
            return;
        }
        // The texts not yet tried; the failed ones wait for the next round.
        for (auto it = w.pending.begin(); it != w.pending.end(); ++it) {
            if (it->second.failed) continue;
            write_one_setting_file(w, lk, it);
            break;
        }
    }
}

void stop_settings_writer() {
    SettingsWriter& w = settings_writer();
    {
        std::lock_guard<std::mutex> lk(w.lock);
        // Clearing on first makes every later settings_write go straight to disk.
        w.on = false;
        w.stop = true;
    }
    w.wake.notify_all();
    if (w.thread.joinable()) w.thread.join();
    std::lock_guard<std::mutex> lk(w.lock);
    // Reset after the join, so that turning write-behind on again starts a new thread with the
    // next queued write.
    w.stop = false;
}

// The text of a settings file as the game last wrote it: a write not yet on disk, else the file.
bool settings_text(const std::string& file, std::string* text) {
    {
        SettingsWriter& w = settings_writer();
        std::lock_guard<std::mutex> lk(w.lock);
        // The pending text comes first, then the one being written, then the disk (read up to 1
        // MiB), so reads always see the game's latest write.
        auto it = w.pending.find(file);
        if (it != w.pending.end()) {
            *text = it->second.text;
            return true;
        }
        if (w.writing_file == file) {
            *text = w.writing_text;
            return true;
        }
    }
    std::vector<uint8_t> bytes;
    if (!read_path(file, &bytes, 1 << 20)) return false;
    text->assign(bytes.begin(), bytes.end());
    return true;
}

// Skips blank lines, '#' lines and lines without '='. CRLF endings are accepted. The key is
// everything before the first '=' with no trimming, and duplicate keys are all kept in file order.
Entries load_entries(const std::string& file) {
    Entries entries;
    std::string text;
    if (!settings_text(file, &text)) return entries;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        entries.emplace_back(line.substr(0, eq), unescape_value(line.substr(eq + 1)));
    }
    return entries;
}

}  // namespace

// Unlike home_folder, a relative XDG_CONFIG_HOME is used as it is.
std::string settings_folder() {
    const char* home = std::getenv("VELA_CONFIG_HOME");
    if (home != nullptr && *home != '\0') return home;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg != '\0') return std::string(xdg) + "/vela";
    const char* user_home = std::getenv("HOME");
    return std::string(user_home != nullptr ? user_home : ".") + "/.config/vela";
}

// Keys are compared as UTF-8, and the first entry with the key wins; the value is turned back into
// Shift-JIS, with characters CP932 lacks becoming '?'.
bool settings_read(const std::string& location, const std::string& name, std::string* value) {
    std::string key = sjis_to_utf8(name);
    for (const auto& [k, v] : load_entries(settings_file(location))) {
        if (k == key) {
            *value = utf8_to_sjis(v);
            return true;
        }
    }
    return false;
}

// Rewrites the whole file: every entry with the key gets the new value, a new key is appended, and
// the text starts with a '#' line naming the location. Because it reads through pending texts,
// writes made before the thread runs build on each other.
bool settings_write(const std::string& location, const std::string& name, const std::string& value) {
    std::string file = settings_file(location);
    if (!make_dirs(settings_folder())) return false;
    Entries entries = load_entries(file);
    std::string key = sjis_to_utf8(name);
    std::string v = sjis_to_utf8(value);
    bool found = false;
    for (auto& [k, old] : entries) {
        if (k == key) {
            old = v;
            found = true;
        }
    }
    if (!found) entries.emplace_back(key, v);
    std::string text = "# " + sjis_to_utf8(location) + "\n";
    for (const auto& [k, val] : entries) text += k + "=" + escape_value(val) + "\n";
    SettingsWriter& w = settings_writer();
    {
        std::lock_guard<std::mutex> lk(w.lock);
        // With write-behind, the text is queued and true is returned at once; the thread starts
        // with the first queued write, and a later disk failure is not reported to this caller.
        if (w.on) {
            w.pending[file] = SettingsWriter::Pending{std::move(text), false};
            if (!w.thread.joinable()) w.thread = std::thread(settings_writer_loop);
            w.wake.notify_one();
            return true;
        }
    }
    return write_path_atomic(file, text.data(), text.size());
}

void set_settings_write_behind(bool on) {
    SettingsWriter& w = settings_writer();
    if (!on) {
        stop_settings_writer();
        return;
    }
    // The exit handler is registered once, the first time write-behind is turned on, so that
    // pending texts are written and the thread is joined at exit.
    static const bool exit_handler = std::atexit(stop_settings_writer) == 0;
    (void)exit_handler;
    std::lock_guard<std::mutex> lk(w.lock);
    w.on = true;
}

// Waits until nothing is being written and nothing is pending, or until every text left has failed
// its last try; true only when nothing is left. It does not wait for the one-second retry.
bool settings_flush() {
    SettingsWriter& w = settings_writer();
    std::unique_lock<std::mutex> lk(w.lock);
    // Until every text is on disk, or the writer has tried each one left and it failed.
    w.done.wait(lk, [&] { return w.writing_file.empty() && (w.pending.empty() || w.all_failed()); });
    return w.pending.empty();
}

// ---------------------------------------------------------------------------------------------
// Single instance
// ---------------------------------------------------------------------------------------------

namespace {
// Held open for the life of the process; the flock lasts as long as this descriptor, and it also
// ends when the process exits.
int g_lock_fd = -1;

// The program's own variable is used as given; XDG_RUNTIME_DIR only when it is an existing folder;
// otherwise a per-user folder in /tmp with mode 0700, whose mkdir error (such as already existing)
// is ignored.
std::string runtime_folder() {
    const char* dir = std::getenv("VELA_RUNTIME_DIR");
    if (dir != nullptr && *dir != '\0') return dir;
    dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir != nullptr && *dir != '\0' && is_dir(dir)) return dir;
    std::string tmp = "/tmp/vela-" + std::to_string(::getuid());
    ::mkdir(tmp.c_str(), 0700);
    return tmp;
}
}  // namespace

bool acquire_instance_lock(const std::string& name) {
    // A second call in the same process succeeds without opening the file again.
    if (g_lock_fd >= 0) return true;
    std::string folder = runtime_folder();
    make_dirs(folder);
    std::string path = folder + "/" + name + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;  // no place for a lock: run rather than refuse
    // Non-blocking, so a second instance learns at once that the lock is held. The file itself is
    // never deleted; only the lock on it matters.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    g_lock_fd = fd;
    return true;
}

void release_instance_lock() {
    if (g_lock_fd < 0) return;
    ::flock(g_lock_fd, LOCK_UN);
    ::close(g_lock_fd);
    // Set back so that a later acquire_instance_lock can take the lock again.
    g_lock_fd = -1;
}

}  // namespace kit
