// File readers that stay open, and the kit's archive container: a file "folder\name" that is not
// a real file of the title folder is found inside "folder.vla" (layout in kit.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/kit.h"
#include "platform/kit_bytes.h"
#include "platform/kit_internal.h"

namespace kit {

namespace {

// Header as read by parse_kit_archive: these four bytes, then little-endian 32-bit version, entry
// count and table size at offsets 4, 8 and 12.
constexpr char kMagic[4] = {'V', 'K', 'A', 'R'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 16;
// Each table entry is an 8-byte offset, an 8-byte size and a 2-byte name length, followed by the
// name bytes, so an entry with a non-empty name takes at least 19 bytes.
constexpr size_t kEntryFixed = 18;                  // offset, size, name length
// 256u << 20 is 268435456 bytes; load_container, list_kit_archive and write_kit_archive apply it,
// parse_kit_archive does not.
constexpr uint64_t kMaxTableSize = 256u << 20;      // a table larger than this is refused

// Low 32-bit word first, matching the little-endian order put64 writes.
uint64_t rd64(const uint8_t* p) { return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32; }
// The put helpers append least significant byte first, the order le16, le32 and rd64 read back.
void put16(std::vector<uint8_t>* v, uint16_t x) {
    v->push_back(static_cast<uint8_t>(x));
    v->push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>* v, uint32_t x) {
    for (int i = 0; i < 4; i++) v->push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void put64(std::vector<uint8_t>* v, uint64_t x) {
    for (int i = 0; i < 8; i++) v->push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// Reads exactly size bytes at offset.
bool read_fully(int fd, uint64_t offset, void* out, size_t size) {
    uint8_t* p = static_cast<uint8_t*>(out);
    // pread leaves the descriptor's file position alone, so descriptors duplicated from one
    // container can be read independently; short reads loop on, EINTR is retried, and an error or
    // end of file before size bytes makes the whole call fail.
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Lookup key of a name inside a container: UTF-8, '\' between parts, ASCII upper case.
std::string entry_key(const std::string& utf8) {
    // Example: "data//sub\a.bin/" becomes "DATA\SUB\A.BIN": '/' turns into '\', leading and
    // repeated separators are dropped, a trailing one is removed, and only a-z change case, so
    // multi-byte UTF-8 bytes pass through untouched.
    std::string key;
    key.reserve(utf8.size());
    for (char c : utf8) {
        if (c == '/') c = '\\';
        if (c == '\\' && (key.empty() || key.back() == '\\')) continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        key += c;
    }
    while (!key.empty() && key.back() == '\\') key.pop_back();
    return key;
}

// ---------------------------------------------------------------------------------------------
// Containers, opened once and kept while their file stays the same.
// ---------------------------------------------------------------------------------------------

struct Container {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    int fd = -1;               // open while the container is valid
    std::vector<KitArchiveEntry> entries;
    // emplace keeps the first index on a duplicate key, so the earliest entry with that key wins;
    // entries whose data lies outside the file are never indexed.
    std::unordered_map<std::string, size_t> index;   // key -> first entry whose data is inside
};

struct ContainerCache {
    // container_for drops every cached container when title_folder() no longer matches this.
    std::string folder;        // title folder the cache belongs to
    // Keyed by the resolved path of the ".vla" file.
    std::unordered_map<std::string, std::unique_ptr<Container>> by_path;
};
ContainerCache g_cache;

// Entries are kept; a container whose fd is -1 is what container_for reports as bad.
void drop(Container* c) {
    if (c->fd >= 0) ::close(c->fd);
    c->fd = -1;
}

void clear_cache() {
    for (auto& [path, c] : g_cache.by_path) drop(c.get());
    g_cache.by_path.clear();
}

// Loads the table of an opened container file; false leaves it without entries.
bool load_container(Container* c, int fd, uint64_t file_size) {
    uint8_t header[kHeaderSize];
    if (file_size < kHeaderSize || !read_fully(fd, 0, header, kHeaderSize)) return false;
    uint64_t table_size = le32(header + 12);
    // The subtraction cannot wrap because file_size >= kHeaderSize was checked above; the table is
    // bounded by both the file and kMaxTableSize before anything is allocated.
    if (table_size > file_size - kHeaderSize || table_size > kMaxTableSize) return false;
    std::vector<uint8_t> bytes(kHeaderSize + table_size);
    std::memcpy(bytes.data(), header, kHeaderSize);
    if (table_size > 0 && !read_fully(fd, kHeaderSize, bytes.data() + kHeaderSize, table_size)) return false;
    std::string error;
    if (!parse_kit_archive(bytes.data(), bytes.size(), file_size, &c->entries, &error)) return false;
    for (size_t i = 0; i < c->entries.size(); i++) {
        if (!c->entries[i].inside) continue;
        c->index.emplace(entry_key(sjis_to_utf8(c->entries[i].name)), i);
    }
    return true;
}

// The container "folder.vla" of the title folder; nullptr when there is none or it is bad.
Container* container_for(const std::string& utf8_folder) {
    if (g_cache.folder != title_folder()) {
        clear_cache();
        g_cache.folder = title_folder();
    }
    std::string path = resolve_path(utf8_to_sjis(utf8_folder) + ".vla", true);
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    auto it = g_cache.by_path.find(path);
    if (it != g_cache.by_path.end()) {
        Container* c = it->second.get();
        // A change in device, inode, size or modification time counts as a different file and
        // forces a reload; an unchanged file returns the cached result, including a cached
        // failure, so a bad container is not re-read until it changes.
        if (c->dev == st.st_dev && c->ino == st.st_ino && c->size == st.st_size &&
            c->mtime.tv_sec == st.st_mtim.tv_sec && c->mtime.tv_nsec == st.st_mtim.tv_nsec)
            return c->fd >= 0 ? c : nullptr;
        drop(c);
        g_cache.by_path.erase(it);
    }
    auto c = std::make_unique<Container>();
    c->dev = st.st_dev;
    c->ino = st.st_ino;
    c->size = st.st_size;
    c->mtime = st.st_mtim;
    // If open or load fails the container is still cached, with fd -1 and no entries.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        if (load_container(c.get(), fd, static_cast<uint64_t>(st.st_size))) {
            c->fd = fd;
        } else {
            ::close(fd);
            c->entries.clear();
            c->index.clear();
        }
    }
    Container* raw = c.get();
    // The cache owns the container; the raw pointer stays valid until clear_cache or a reload
    // replaces it.
    g_cache.by_path[path] = std::move(c);
    return raw->fd >= 0 ? raw : nullptr;
}

// Splits "folder\rest" (Shift-JIS) into the UTF-8 folder and the key of the rest.
bool split_archive_name(const std::string& sjis_name, std::string* folder, std::string* key) {
    std::string utf8 = sjis_to_utf8(sjis_name);
    // A NUL inside the name is refused before any path is built from it.
    if (utf8.find('\0') != std::string::npos) return false;
    // Example: "bgm\track01.ogg" gives folder "bgm" and key "TRACK01.OGG"; "bgm" alone gives an
    // empty key.
    size_t sep = utf8.find_first_of("\\/");
    *folder = utf8.substr(0, sep);
    // Refused folders: empty (the name starts with a separator), ".", ".." and any containing ':'.
    if (folder->empty() || *folder == "." || *folder == ".." || folder->find(':') != std::string::npos)
        return false;
    *key = sep == std::string::npos ? std::string() : entry_key(utf8.substr(sep + 1));
    return true;
}

// *out is set only when an entry is found; the returned pointer points into c->entries and lives
// as long as that container stays cached.
const KitArchiveEntry* find_in_archive(const std::string& sjis_name, Container** out) {
    std::string folder, key;
    if (!split_archive_name(sjis_name, &folder, &key) || key.empty()) return nullptr;
    Container* c = container_for(folder);
    if (c == nullptr) return nullptr;
    auto it = c->index.find(key);
    if (it == c->index.end()) return nullptr;
    *out = c;
    return &c->entries[it->second];
}

// ---------------------------------------------------------------------------------------------
// Readers
// ---------------------------------------------------------------------------------------------

struct Reader {
    // fd -1 marks a free slot; base is where the file's data starts in fd and size is how many
    // bytes the reader exposes from there.
    int fd = -1;
    uint64_t base = 0;
    uint64_t size = 0;
};
std::vector<Reader> g_readers;
int g_live_readers = 0;

// The handle is the slot index; the lowest free slot is reused before the vector grows.
int add_reader(int fd, uint64_t base, uint64_t size) {
    for (size_t i = 0; i < g_readers.size(); i++) {
        if (g_readers[i].fd < 0) {
            g_readers[i] = Reader{fd, base, size};
            g_live_readers++;
            return static_cast<int>(i);
        }
    }
    g_readers.push_back(Reader{fd, base, size});
    g_live_readers++;
    return static_cast<int>(g_readers.size()) - 1;
}

Reader* get_reader(int handle) {
    // A handle out of range or for a closed slot yields nullptr.
    if (handle < 0 || handle >= static_cast<int>(g_readers.size())) return nullptr;
    Reader* r = &g_readers[static_cast<size_t>(handle)];
    return r->fd >= 0 ? r : nullptr;
}

}  // namespace

// A real file of the title folder takes precedence; the archive is searched only when the path
// does not resolve to a regular file.
bool detail::open_file_span(const std::string& sjis_name, FileSpan* out) {
    std::string path = resolve_path(sjis_name, true);
    struct stat st;
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        // Size comes from fstat on the opened descriptor, so it describes the file actually opened
        // rather than whatever the path named at the earlier stat.
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return false;
        }
        *out = FileSpan{fd, 0, static_cast<uint64_t>(st.st_size)};
        return true;
    }
    Container* c = nullptr;
    const KitArchiveEntry* e = find_in_archive(sjis_name, &c);
    if (e == nullptr) return false;
    // The reader gets its own close-on-exec duplicate, so closing it leaves the container's fd
    // open and the reader survives the container being dropped from the cache.
    int fd = ::fcntl(c->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    *out = FileSpan{fd, e->offset, e->size};
    return true;
}

int open_file_reader(const std::string& sjis_name) {
    detail::FileSpan span;
    if (!detail::open_file_span(sjis_name, &span)) return -1;
    return add_reader(span.fd, span.base, span.size);
}

// -1 for an invalid handle, otherwise the visible size, not the size of the underlying file.
int64_t file_reader_size(int reader) {
    Reader* r = get_reader(reader);
    return r != nullptr ? static_cast<int64_t>(r->size) : -1;
}

bool file_reader_read(int reader, uint64_t offset, void* out, size_t size) {
    Reader* r = get_reader(reader);
    // Checking offset > size first keeps size - offset from wrapping; example: size 100, offset
    // 90, request 20 fails because 20 > 10.
    if (r == nullptr || offset > r->size || size > r->size - offset) return false;
    return read_fully(r->fd, r->base + offset, out, size);
}

void file_reader_prefetch(int reader, uint64_t offset, uint64_t size) {
    Reader* r = get_reader(reader);
    // Only a hint: the range is clamped to the reader's end and nothing is reported back.
    if (r == nullptr || offset >= r->size || size == 0) return;
    size = std::min(size, r->size - offset);
#ifdef POSIX_FADV_WILLNEED
    ::posix_fadvise(r->fd, static_cast<off_t>(r->base + offset), static_cast<off_t>(size),
                    POSIX_FADV_WILLNEED);
#endif
}

// Resetting the slot to fd -1 makes the handle invalid and lets add_reader reuse it.
void close_file_reader(int reader) {
    Reader* r = get_reader(reader);
    if (r == nullptr) return;
    ::close(r->fd);
    *r = Reader{};
    g_live_readers--;
}

// Number of handles currently open through open_file_reader.
int live_file_readers() { return g_live_readers; }

// ---------------------------------------------------------------------------------------------
// Lookups inside containers
// ---------------------------------------------------------------------------------------------

bool archive_file_exists(const std::string& sjis_name) {
    Container* c = nullptr;
    return find_in_archive(sjis_name, &c) != nullptr;
}

// An empty key means only the folder was named, so an existing container is enough.
bool archive_folder_exists(const std::string& sjis_name) {
    std::string folder, key;
    if (!split_archive_name(sjis_name, &folder, &key)) return false;
    Container* c = container_for(folder);
    if (c == nullptr) return false;
    if (key.empty()) return true;
    // Example: key "SE" matches "SE\HIT.WAV" but not "SEX.WAV", and not "SE" itself; the whole
    // index is scanned.
    std::string prefix = key + "\\";
    for (const auto& [k, i] : c->index)
        if (k.size() > prefix.size() && k.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

bool archive_read_file(const std::string& sjis_name, std::vector<uint8_t>* out, size_t max_bytes) {
    out->clear();
    Container* c = nullptr;
    const KitArchiveEntry* e = find_in_archive(sjis_name, &c);
    if (e == nullptr) return false;
    // The read is cut to max_bytes, and an allocation failure is reported as false instead of
    // propagating.
    size_t n = static_cast<size_t>(std::min<uint64_t>(e->size, max_bytes));
    try {
        out->resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (n > 0 && !read_fully(c->fd, e->offset, out->data(), n)) {
        out->clear();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The container format
// ---------------------------------------------------------------------------------------------

bool parse_kit_archive(const uint8_t* data, size_t size, uint64_t file_size,
                       std::vector<KitArchiveEntry>* entries, std::string* error) {
    entries->clear();
    // Each failure path clears entries, so the caller never sees a partial list.
    if (size < kHeaderSize || file_size < kHeaderSize) {
        *error = "truncated header (a kit archive starts with 16 bytes)";
        return false;
    }
    if (std::memcmp(data, kMagic, 4) != 0) {
        *error = "not a kit archive (it does not start with \"VKAR\")";
        return false;
    }
    uint32_t version = le32(data + 4);
    if (version != kVersion) {
        *error = "kit archive version " + std::to_string(version) + " is not supported (1 is)";
        return false;
    }
    uint32_t count = le32(data + 8);
    uint64_t table_size = le32(data + 12);
    // The table is checked against the whole file and, separately, against the buffer, which
    // list_kit_archive may hand over shorter than the header claims.
    if (table_size > file_size - kHeaderSize) {
        *error = "entry table of " + std::to_string(table_size) + " bytes runs past the end of the file";
        return false;
    }
    if (table_size > size - kHeaderSize) {
        *error = "truncated entry table";
        return false;
    }
    const uint8_t* p = data + kHeaderSize;
    const uint8_t* end = p + table_size;
    // The reserve is capped by the smallest possible entry, so a huge count in the header cannot
    // force a large allocation; a 190-byte table reserves at most 10.
    entries->reserve(std::min<uint64_t>(count, table_size / (kEntryFixed + 1)));
    // Only count entries are read; bytes left in the table after them are ignored.
    for (uint32_t i = 0; i < count; i++) {
        if (static_cast<size_t>(end - p) < kEntryFixed) {
            *error = "entry " + std::to_string(i) + " runs past the end of the entry table";
            entries->clear();
            return false;
        }
        KitArchiveEntry e;
        e.offset = rd64(p);
        e.size = rd64(p + 8);
        size_t name_length = le16(p + 16);
        p += kEntryFixed;
        if (name_length == 0 || name_length > static_cast<size_t>(end - p)) {
            *error = "entry " + std::to_string(i) + (name_length == 0 ? " has an empty name"
                                                                       : " has a name past the end of the entry table");
            entries->clear();
            return false;
        }
        e.name.assign(reinterpret_cast<const char*>(p), name_length);
        p += name_length;
        // Written so the sum offset + size cannot overflow; entries outside the file are still
        // returned but load_container does not index them.
        e.inside = e.offset <= file_size && e.size <= file_size - e.offset;
        entries->push_back(std::move(e));
    }
    return true;
}

// Reads at most the header and a clamped table, so a short or truncated file still reaches
// parse_kit_archive and gets its specific error message.
bool list_kit_archive(const std::string& utf8_path, std::vector<KitArchiveEntry>* entries,
                      std::string* error) {
    entries->clear();
    int fd = ::open(utf8_path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    uint64_t file_size = static_cast<uint64_t>(st.st_size);
    uint8_t header[kHeaderSize] = {};
    size_t head = static_cast<size_t>(std::min<uint64_t>(file_size, kHeaderSize));
    std::vector<uint8_t> bytes;
    bool ok = read_fully(fd, 0, header, head);
    if (ok) {
        // With fewer than 16 bytes there is no table-size field, so nothing more is read.
        uint64_t table_size = head == kHeaderSize ? le32(header + 12) : 0;
        table_size = std::min<uint64_t>({table_size, file_size - head, kMaxTableSize});
        bytes.assign(header, header + head);
        bytes.resize(head + table_size);
        ok = table_size == 0 || read_fully(fd, head, bytes.data() + head, table_size);
    }
    ::close(fd);
    if (!ok) {
        *error = "read error";
        return false;
    }
    return parse_kit_archive(bytes.data(), bytes.size(), file_size, entries, error);
}

// The first pass checks names and sums the table size, so data offsets can be computed before any
// input is stat'ed; the second pass lays the inputs out back to back after the table.
bool write_kit_archive(const std::string& utf8_path, const std::vector<KitArchiveInput>& inputs,
                       std::string* error) {
    std::vector<uint8_t> table;
    std::vector<uint64_t> sizes;
    std::unordered_set<std::string> keys;
    uint64_t data_offset = 0;
    size_t table_size = 0;
    for (const KitArchiveInput& in : inputs) {
        if (in.name.empty() || in.name.size() > 0xFFFF) {
            *error = in.utf8_path + ": entry name must be 1 to 65535 bytes";
            return false;
        }
        // Names are compared by entry_key, so "a.bin" and "A.BIN" collide.
        if (!keys.insert(entry_key(sjis_to_utf8(in.name))).second) {
            *error = in.utf8_path + ": entry name '" + sjis_to_utf8(in.name) +
                     "' is already in the archive (names are compared without regard to case)";
            return false;
        }
        table_size += kEntryFixed + in.name.size();
    }
    if (table_size > kMaxTableSize) {
        *error = utf8_path + ": too many entries for one kit archive";
        return false;
    }
    // The first input's data starts right after the header and the table.
    data_offset = kHeaderSize + table_size;
    for (const KitArchiveInput& in : inputs) {
        struct stat st;
        if (::stat(in.utf8_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            *error = in.utf8_path + ": cannot read (not a regular file)";
            return false;
        }
        sizes.push_back(static_cast<uint64_t>(st.st_size));
        put64(&table, data_offset);
        put64(&table, static_cast<uint64_t>(st.st_size));
        put16(&table, static_cast<uint16_t>(in.name.size()));
        table.insert(table.end(), in.name.begin(), in.name.end());
        data_offset += static_cast<uint64_t>(st.st_size);
    }
    std::vector<uint8_t> head;
    head.reserve(kHeaderSize);
    for (char c : kMagic) head.push_back(static_cast<uint8_t>(c));
    put32(&head, kVersion);
    put32(&head, static_cast<uint32_t>(inputs.size()));
    // The cast keeps the value because table_size was limited to kMaxTableSize above.
    put32(&head, static_cast<uint32_t>(table_size));

    // Writing to a temporary file and renaming it means the target is replaced only by a complete
    // archive; on any failure the temporary file is removed.
    std::string tmp = utf8_path + ".tmp-" + std::to_string(::getpid());
    std::FILE* out = std::fopen(tmp.c_str(), "wb");
    if (out == nullptr) {
        *error = utf8_path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size() &&
              (table.empty() || std::fwrite(table.data(), 1, table.size(), out) == table.size());
    if (!ok) *error = utf8_path + ": write error";
    std::vector<uint8_t> buf(1 << 16);
    for (size_t i = 0; ok && i < inputs.size(); i++) {
        std::FILE* in = std::fopen(inputs[i].utf8_path.c_str(), "rb");
        if (in == nullptr) {
            *error = inputs[i].utf8_path + ": cannot read: " + std::strerror(errno);
            ok = false;
            break;
        }
        uint64_t copied = 0;
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) {
            if (std::fwrite(buf.data(), 1, n, out) != n) {
                *error = utf8_path + ": write error";
                ok = false;
                break;
            }
            copied += n;
        }
        std::fclose(in);
        // The table already holds the stat sizes as offsets, so a file whose byte count differs
        // would shift every later entry.
        if (ok && copied != sizes[i]) {
            *error = inputs[i].utf8_path + ": the file changed while it was packed";
            ok = false;
        }
    }
    // fclose is checked because buffered data is flushed there and can fail even after every
    // fwrite succeeded.
    if (std::fclose(out) != 0 && ok) {
        *error = utf8_path + ": write error";
        ok = false;
    }
    if (!ok || std::rename(tmp.c_str(), utf8_path.c_str()) != 0) {
        // errno is reported only for the rename failure, leaving an earlier message in place.
        if (ok) *error = utf8_path + ": cannot write: " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace kit
