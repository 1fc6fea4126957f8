// Opening an address or a document with the desktop's default application: xdg-open, started
// directly with the target as its one argument, for http(s) addresses and files of the title
// folder only.
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/kit.h"

namespace kit {

namespace {

bool has_control_characters(const std::string& s) {
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
}

bool starts_with_nocase(const std::string& s, const char* prefix) {
    size_t i = 0;
    for (; prefix[i] != '\0'; i++) {
        if (i >= s.size()) return false;
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The full path of an executable found on PATH; "" when there is none.
std::string find_on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + program;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return {};
}

// Starts program with one argument and does not wait for it: a short-lived child starts the
// program and ends at once, so nothing is left to reap later.
bool spawn_detached(const std::string& program, const std::string& argument) {
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        pid_t grandchild = fork();
        if (grandchild == 0) {
            setsid();
            char* const argv[] = {const_cast<char*>(program.c_str()),
                                  const_cast<char*>(argument.c_str()), nullptr};
            execv(program.c_str(), argv);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    pid_t got;
    do {
        got = waitpid(child, &status, 0);
    } while (got < 0 && errno == EINTR);
    return got == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool open_document(const std::string& sjis_target) {
    if (sjis_target.empty() || has_control_characters(sjis_target)) return false;
    std::string argument;
    if (starts_with_nocase(sjis_target, "http://") || starts_with_nocase(sjis_target, "https://")) {
        argument = sjis_to_utf8(sjis_target);
        if (argument.find(' ') != std::string::npos) return false;
    } else {
        // A document of the title: it must exist inside the title folder.
        std::string path = resolve_path(sjis_target, true);
        if (path.empty()) return false;
        char real[PATH_MAX];
        if (realpath(path.c_str(), real) == nullptr) return false;
        char root[PATH_MAX];
        if (realpath(title_folder().c_str(), root) == nullptr) return false;
        std::string r = root;
        std::string p = real;
        if (p.size() <= r.size() || p.compare(0, r.size(), r) != 0 || (r != "/" && p[r.size()] != '/'))
            return false;
        struct stat st;
        if (stat(real, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        argument = p;
    }
    if (backend() == BackendKind::Headless) return true;
    std::string program = find_on_path("xdg-open");
    if (program.empty()) return false;
    return spawn_detached(program, argument);
}

}  // namespace kit
