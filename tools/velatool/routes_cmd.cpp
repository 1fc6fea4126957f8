/*
 * Drives the route explorer: it forks a pool of worker processes, hands them stretches to play,
 * and builds from their answers a graph of choice points and endings, then prints a report and can
 * also write JSON, a DOT graph and replay input files. Explorer::explore works breadth first: each
 * level's tasks go to Pool::run, which returns the answers indexed by task, and take() consumes
 * them in task order, adding nodes, endings and problems and queueing one task per item of each
 * new choice. Because answers are consumed in that fixed order, node numbers, merges and the first
 * path kept for each ending and problem do not depend on which worker finished first. The exit
 * status is 0 with no problem, 1 with problems, and 2 on bad usage or a failure to start.
 */
#include "velatool/routes_cmd.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "velatool/route_worker.h"

namespace velatool {

using namespace routes;

namespace {

// Command-line settings; jobs 0 means one worker per online processor (see Explorer::run), and a
// choice at depth max_depth or more is recorded but not opened.
struct Options {
    WorkerOptions worker;
    std::string json_file, graph_file, inputs_dir;
    int jobs = 0;
    int max_depth = 64;
    int max_steps = 100000;
    double time_limit = 0;   // seconds; 0 none
    bool merge = true;       // equal states are explored once
};

void usage() {
    std::fprintf(stderr,
                 "usage: velatool routes [--jobs N] [--json FILE] [--graph FILE.dot] [--inputs DIR]\n"
                 "                       [--max-depth N] [--max-steps N] [--time SECONDS]\n"
                 "                       [--hang-frames N] [--set NAME=VALUE[,NAME=VALUE...]] [--no-merge]\n"
                 "                       TITLE_DIR\n"
                 "Plays the built title headless from _start and follows every route: every item of\n"
                 "every choice and click map. Prints the endings and the choice paths that reach them,\n"
                 "text lines and labels that no route reaches, and the problems met, with the input\n"
                 "that replays each (vela --headless --input FILE). Two branches whose game state is\n"
                 "equal are explored once (--no-merge: each). Exit status 1 when a problem was found.\n");
}

// Accepts only a whole decimal number from 0 to 100000000 with nothing after it; "12x", "" and
// "-1" fail and leave *out unchanged.
bool parse_int(const char* s, int* out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end == s || *end != '\0' || v < 0 || v > 100000000) return false;
    *out = static_cast<int>(v);
    return true;
}

// Splits on commas and appends one pair per item, so several --set options add up; an item without
// '=', with an empty name, an empty value or anything after the number fails the whole option. An
// empty text adds nothing and succeeds, and a trailing comma is ignored because getline yields no
// final empty item.
bool parse_sets(const std::string& text, std::vector<std::pair<std::string, int32_t>>* out) {
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0) return false;
        char* end = nullptr;
        const long v = std::strtol(item.c_str() + eq + 1, &end, 10);
        if (end == item.c_str() + eq + 1 || *end != '\0') return false;
        out->emplace_back(item.substr(0, eq), static_cast<int32_t>(v));
    }
    return true;
}

// Every argument from argv[0] on is examined; the one not starting with '-' becomes the title
// folder, and a second such argument, an unknown option, a lone "-" or an option missing its value
// makes the parse fail. --jobs and --hang-frames must be at least 1, and --time takes whole
// seconds.
bool parse_options(int argc, char** argv, Options* o) {
    for (int i = 0; i < argc; i++) {
        const std::string a = argv[i];
        // Takes the following argument as the option's value and advances i past it; false when
        // the option is the last argument.
        auto value = [&](const char** v) {
            if (i + 1 >= argc) return false;
            *v = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (a == "--json") {
            if (!value(&v)) return false;
            o->json_file = v;
        } else if (a == "--graph") {
            if (!value(&v)) return false;
            o->graph_file = v;
        } else if (a == "--inputs") {
            if (!value(&v)) return false;
            o->inputs_dir = v;
        } else if (a == "--jobs") {
            if (!value(&v) || !parse_int(v, &o->jobs) || o->jobs < 1) return false;
        } else if (a == "--max-depth") {
            if (!value(&v) || !parse_int(v, &o->max_depth)) return false;
        } else if (a == "--max-steps") {
            if (!value(&v) || !parse_int(v, &o->max_steps)) return false;
        } else if (a == "--hang-frames") {
            if (!value(&v) || !parse_int(v, &o->worker.hang_frames) || o->worker.hang_frames < 1) return false;
        } else if (a == "--time") {
            int t = 0;
            if (!value(&v) || !parse_int(v, &t)) return false;
            o->time_limit = t;
        } else if (a == "--no-merge") {
            o->merge = false;
        } else if (a == "--set") {
            if (!value(&v) || !parse_sets(v, &o->worker.set)) return false;
        } else if (!a.empty() && a[0] == '-') {
            return false;
        } else if (o->worker.title_dir.empty()) {
            o->worker.title_dir = a;
        } else {
            return false;
        }
    }
    return !o->worker.title_dir.empty();
}

// ---- Workers ---------------------------------------------------------------------------------

struct Worker {
    // -1 when no process runs: before spawn and after stop, which closes to and from without
    // resetting them.
    pid_t pid = -1;
    // to is the explorer's write end of the task pipe, from its read end of the answer pipe.
    int to = -1, from = -1;
    int task = -1;     // the task it runs; -1 idle
};

// Makes a down pipe for tasks and an up pipe for answers and forks; the child runs run_worker on
// its two ends, the parent keeps the write end of down and the read end of up.
bool spawn(const Options& o, int index, const std::string& home_base, Worker* w) {
    int down[2], up[2];
    if (::pipe(down) != 0) return false;
    if (::pipe(up) != 0) {
        ::close(down[0]);
        ::close(down[1]);
        return false;
    }
    // Flushed before fork so output still buffered in the parent is not written a second time by
    // the child.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Only its own two ends stay open: a pipe end of another worker kept here would keep
        // that worker from seeing the end of its tasks.
        for (int fd = 3; fd < 1024; fd++)
            if (fd != down[0] && fd != up[1]) ::close(fd);
        // Each worker's home is HOME_BASE/wINDEX, so no two workers share one; the child then
        // leaves through _exit, which skips the parent's atexit handlers and stream flushes.
        WorkerOptions wo = o.worker;
        wo.home = home_base + "/w" + std::to_string(index);
        std::filesystem::create_directories(wo.home);
        ::_exit(run_worker(wo, down[0], up[1]));
    }
    ::close(down[0]);
    ::close(up[1]);
    w->pid = pid;
    w->to = down[1];
    w->from = up[0];
    w->task = -1;
    return true;
}

// Closing the task pipe lets the worker's read see the end of the pipe so its loop returns, and
// waitpid then reaps it. A worker already stopped (pid -1) is skipped, so calling stop twice does
// nothing more.
void stop(Worker* w) {
    if (w->pid < 0) return;
    ::close(w->to);
    ::close(w->from);
    int status = 0;
    ::waitpid(w->pid, &status, 0);
    w->pid = -1;
}

// Runs tasks on the workers; answers[i] is the answer to tasks[i] ("" when its worker died).
class Pool {
public:
    // Holds n workers that start() spawns; the Options reference must outlive the pool.
    Pool(const Options& o, int n, std::string home) : o_(o), home_(std::move(home)), workers_(static_cast<size_t>(n)) {}
    ~Pool() {
        for (Worker& w : workers_) stop(&w);
    }
    // Spawns the workers in index order and returns false at the first failure, leaving those
    // already spawned to the destructor.
    bool start() {
        for (size_t i = 0; i < workers_.size(); i++)
            if (!spawn(o_, static_cast<int>(i), home_, &workers_[i])) return false;
        return true;
    }

    // Runs every task; `out_of_time` says whether to stop handing out more (those left get no
    // answer and *unrun counts them).
    template <class OutOfTime>
    std::vector<std::string> run(const std::vector<std::string>& tasks, OutOfTime out_of_time, size_t* unrun) {
        // Indexed like tasks, so the caller sees answers in task order whichever worker finished
        // first; an entry stays empty when its task never ran or its worker died.
        std::vector<std::string> answers(tasks.size());
        // next is the first task not yet handed out; done counts tasks answered, lost or given up,
        // and the loop ends when it reaches tasks.size().
        size_t next = 0, done = 0;
        *unrun = 0;
        while (done < tasks.size()) {
            for (size_t i = 0; i < workers_.size() && next < tasks.size(); i++) {
                Worker& w = workers_[i];
                if (w.task >= 0) continue;
                // Checked before each hand-out, so a task already running always finishes; once
                // true, every task not yet handed out counts as unrun and as done. Tasks go out in
                // index order, so the unrun ones are the last *unrun entries.
                if (out_of_time()) {
                    *unrun += tasks.size() - next;
                    done += tasks.size() - next;
                    next = tasks.size();
                    break;
                }
                // A worker stopped after a death is respawned here with the same index and home;
                // if that fails, run returns at once with the remaining answers empty.
                if (w.pid < 0 && !spawn(o_, static_cast<int>(i), home_, &w)) return answers;
                w.task = static_cast<int>(next);
                // A failed write loses this task: the worker is stopped and the task counts as
                // done with an empty answer. SIGPIPE is ignored by run_routes_command, so a closed
                // pipe gives an error here.
                if (!write_message(w.to, tasks[next])) {
                    restart(i);
                    done++;
                }
                next++;
            }
            // Only busy workers are polled; owner[k] maps each pollfd back to its worker's index.
            std::vector<pollfd> fds;
            std::vector<size_t> owner;
            for (size_t i = 0; i < workers_.size(); i++) {
                if (workers_[i].task < 0) continue;
                fds.push_back({workers_[i].from, POLLIN, 0});
                owner.push_back(i);
            }
            // No worker is busy, so no answer can still arrive.
            if (fds.empty()) break;
            // Waits with no timeout; a failed poll, such as one interrupted by a signal, is
            // retried.
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            for (size_t k = 0; k < fds.size(); k++) {
                // A readable end and a hang-up both show in revents; a read that fails on a closed
                // or short pipe is taken as the worker's death and its task gets no answer.
                if (fds[k].revents == 0) continue;
                Worker& w = workers_[owner[k]];
                std::string answer;
                if (read_message(w.from, &answer)) {
                    // Stored under the task index recorded at hand-out, not under the worker's
                    // index.
                    answers[static_cast<size_t>(w.task)] = std::move(answer);
                    w.task = -1;
                } else {
                    restart(owner[k]);
                }
                done++;
            }
        }
        return answers;
    }

private:
    // A worker that died (the engine crashed on a route): its task gets no answer.
    void restart(size_t i) {
        // The next hand-out in run() respawns it, since its pid is now -1.
        stop(&workers_[i]);
        workers_[i].task = -1;
    }
    const Options& o_;
    std::string home_;
    std::vector<Worker> workers_;
};

// ---- The exploration -------------------------------------------------------------------------

struct Step {
    // Index into Explorer::nodes_.
    int node = 0;    // the choice
    int item = 0;    // from 1
};

// A choice point met during exploration; its index in nodes_ is its id.
struct Node {
    std::string where;
    int items = 0;
    std::vector<std::string> item_texts;
    // Sent with every item's task so the worker resumes from this point.
    std::vector<uint8_t> state;
    // Looked up in by_key_ to merge equal states.
    uint64_t key = 0;
    std::vector<Step> path;              // the shortest path here
    std::vector<std::string> actions;    // input that replays the path to here
    // Number of choices taken to reach it, compared with --max-depth.
    int depth = 0;
    std::vector<int> outcome;            // per item: a node (>= 0) or -1 - ending index; none: INT_MIN
    // True once a task was queued for each item; false for nodes cut by --max-depth.
    bool expanded = false;
};

// An end of a route, kept once per kind, place, last text and speaker; paths holds at most 16 of
// the choice paths reaching it.
struct Ending {
    std::string kind, where, text, speaker;
    std::vector<std::vector<Step>> paths;
};

// A problem with the path and replay input of the first route that met it.
struct Found {
    std::string message, where;
    std::vector<Step> path;
    std::vector<std::string> actions;
};

// node -1 marks the start task, whose outcome goes to root_; otherwise item is the choice's item
// from 1.
struct Task {
    int kind = 0;
    int node = -1;
    int item = 0;
};

// These names become Ending::kind and are what report() counts as endings; crashes get the kind
// "crash" from take() instead.
const char* end_kind(End e) {
    switch (e) {
        case End::Title: return "title";
        case End::GameClear: return "game clear";
        case End::Exit: return "exit";
        case End::Hang: return "hang";
        case End::Limit: return "limit";
        case End::Broken: return "broken";
        case End::Choice: return "choice";
    }
    return "?";
}

std::string json_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

// Holds the whole graph; run() is its entry point, and explore() fills nodes_, endings_ and
// problems_ before report() reads them.
class Explorer {
public:
    explicit Explorer(const Options& o) : o_(o) {}

    int run() {
        const auto started = std::chrono::steady_clock::now();
        // mkdtemp rewrites the X's in place, so tmpl must be a writable array; the folder holds
        // the workers' homes and is removed once the pool is gone.
        char tmpl[] = "/tmp/vela-routes-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) {
            std::fprintf(stderr, "velatool routes: cannot make a temporary folder\n");
            return 2;
        }
        home_ = tmpl;
        // Without --jobs, one worker per online processor; sysconf returns -1 on failure, which
        // max turns into 1. At most 64 workers run.
        int jobs = o_.jobs > 0 ? o_.jobs : static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
        jobs = std::min(jobs, 64);
        int status = 0;
        {
            // The pool lives in this block so its destructor stops and reaps every worker before
            // their homes are removed below.
            Pool pool(o_, jobs, home_);
            if (!pool.start()) {
                std::fprintf(stderr, "velatool routes: cannot start the workers\n");
                status = 2;
            } else {
                status = explore(&pool, started);
            }
        }
        std::error_code ec;
        // Errors are ignored; passing ec keeps remove_all from throwing.
        std::filesystem::remove_all(home_, ec);
        // Status 2 skips the report; otherwise the exit status tells whether any problem was
        // recorded.
        if (status == 2) return 2;
        seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        report();
        return problems_.empty() ? 0 : 1;
    }

private:
    int explore(Pool* pool, std::chrono::steady_clock::time_point started) {
        // True once --time seconds have passed since run() began; always false when no limit was
        // given.
        auto out_of_time = [&] {
            return o_.time_limit > 0 &&
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= o_.time_limit;
        };
        // The story scripts, and the start.
        size_t unrun = 0;
        // Kind 2 asks for the story scripts' inventory and kind 0 plays from _start; this round is
        // never cut by the time limit. Only the inventory is decoded here, the start's answer goes
        // through take() like any other.
        std::vector<std::string> first = pool->run({encode_task(2, 0, {}), encode_task(0, 0, {})}, [] { return false; }, &unrun);
        if (first[0].empty() || !decode_inventory(first[0], &inventory_) || first[1].empty()) {
            std::fprintf(stderr, "velatool routes: the title in %s does not start\n", o_.worker.title_dir.c_str());
            return 2;
        }
        // Each round, level holds the tasks just run and answers their answers in the same order;
        // take() turns them into the next level, one task per item of each new choice.
        std::vector<Task> level = {{0, -1, 0}};
        std::vector<std::string> answers = {first[1]};
        for (;;) {
            std::vector<Task> next;
            for (size_t i = 0; i < level.size(); i++) take(level[i], answers[i], &next);
            // No choice left to open: every branch ended, merged or was cut.
            if (next.empty()) break;
            // --max-steps: the stretches run in all.
            if (steps_ + next.size() > static_cast<size_t>(o_.max_steps)) {
                // Keeps just enough of the next tasks to bring the total to --max-steps; with
                // max_steps 100, steps_ 95 and 10 tasks, 5 are kept and 5 counted as cut. The kept
                // ones come first in order, so the cut falls on the later choices' items.
                const size_t keep = static_cast<size_t>(o_.max_steps) > steps_ ? o_.max_steps - steps_ : 0;
                cut_steps_ += next.size() - keep;
                next.resize(keep);
                if (next.empty()) break;
            }
            std::vector<std::string> tasks;
            // Each item task carries its choice's saved state and the item number from 1.
            for (const Task& t : next) tasks.push_back(encode_task(1, t.item, nodes_[static_cast<size_t>(t.node)].state));
            answers = pool->run(tasks, out_of_time, &unrun);
            if (unrun > 0) {
                cut_time_ += unrun;
                // Those not run are left out of this level.
                std::vector<Task> ran;
                std::vector<std::string> ran_answers;
                // The unrun tasks are the trailing ones; the test keeps every task that ran, even
                // one whose worker died with an empty answer, so take() still reports it as a
                // crash. Dropped items keep kNone as their outcome.
                for (size_t i = 0; i < next.size(); i++)
                    if (!answers[i].empty() || i < next.size() - unrun) {
                        ran.push_back(next[i]);
                        ran_answers.push_back(answers[i]);
                    }
                next = ran;
                answers = ran_answers;
            }
            // An empty level after a time cut makes the next round find nothing and stop.
            level = next;
        }
        return 0;
    }

    // An answer in its fixed order: a new choice, a merge, an ending or a problem.
    void take(const Task& t, const std::string& answer, std::vector<Task>* next) {
        // Counts every answer taken, crashes included; --max-steps and the report use it.
        steps_++;
        std::vector<Step> path;
        std::vector<std::string> actions;
        // The start task has no parent, so its path and actions begin empty.
        if (t.node >= 0) {
            const Node& from = nodes_[static_cast<size_t>(t.node)];
            path = from.path;
            path.push_back({t.node, t.item});
            actions = from.actions;
        }
        Stretch s;
        // No answer, or one that does not decode, means the worker died on this stretch: a problem
        // at the parent choice's place and an ending of kind "crash". All crashes share one ending
        // entry, since its place, text and speaker are empty.
        if (answer.empty() || !decode_stretch(answer, &s)) {
            add_problem({"the engine stopped (crashed) on this route", t.node >= 0 ? nodes_[static_cast<size_t>(t.node)].where : "", path, actions});
            set_outcome(t, -1 - add_ending("crash", "", "", "", path));
            return;
        }
        // Offsets run in any stretch are joined per script; unreached() compares them with the
        // inventory.
        for (const auto& [name, offsets] : s.reached) {
            auto& bits = reached_[name];
            for (uint32_t off : offsets) bits.insert(off);
        }
        const size_t before = actions.size();
        actions.insert(actions.end(), s.actions.begin(), s.actions.end());
        for (const Problem& p : s.problems) {
            // Replay input for a problem stops right after it: the parent's actions plus the
            // stretch's first p.actions, capped at what exists. With 4 parent actions and a
            // problem after 2 of the stretch's, it gets the first 6.
            std::vector<std::string> upto(actions.begin(), actions.begin() + static_cast<std::ptrdiff_t>(std::min(actions.size(), before + p.actions)));
            add_problem({p.message, p.where, path, upto});
        }
        if (s.end == End::Choice) {
            // Under --no-merge no lookup is made, so every state becomes a new node.
            auto known = o_.merge ? by_key_.find(s.key) : by_key_.end();
            // An equal state seen before: this item points at that node, which keeps its first
            // path; as levels run in order of depth, that path is never longer than this one.
            if (known != by_key_.end()) {
                merged_++;
                set_outcome(t, known->second);
                return;
            }
            Node n;
            n.where = s.where;
            n.items = s.items;
            n.item_texts = s.item_texts;
            n.state = std::move(s.state);
            n.key = s.key;
            n.path = path;
            n.actions = actions;
            n.depth = static_cast<int>(path.size());
            // One slot per item, kNone until an answer fills it; a negative item count gives none.
            n.outcome.assign(static_cast<size_t>(std::max(0, n.items)), kNone);
            const int id = static_cast<int>(nodes_.size());
            // Under --no-merge a later equal key overwrites this entry, which is then never read.
            by_key_[n.key] = id;
            nodes_.push_back(std::move(n));
            set_outcome(t, id);
            // A node at --max-depth is recorded and linked but not opened; each of its items
            // counts as a cut branch, and count_routes finds no route through it.
            if (nodes_.back().depth >= o_.max_depth) {
                cut_depth_ += static_cast<size_t>(nodes_.back().items);
                return;
            }
            nodes_.back().expanded = true;
            // Items are queued in order 1..items, which fixes the order of the next level.
            for (int item = 1; item <= nodes_.back().items; item++) next->push_back({1, id, item});
            return;
        }
        // Any other end becomes an ending, told apart by its kind, place and last shown page.
        const int ending = add_ending(end_kind(s.end), s.where, s.last_text, s.last_speaker, path);
        set_outcome(t, -1 - ending);
    }

    // The start's outcome goes to root_; an item outside 1..outcome.size() is dropped.
    void set_outcome(const Task& t, int outcome) {
        if (t.node < 0) {
            root_ = outcome;
            return;
        }
        Node& n = nodes_[static_cast<size_t>(t.node)];
        if (t.item >= 1 && static_cast<size_t>(t.item) <= n.outcome.size()) n.outcome[static_cast<size_t>(t.item - 1)] = outcome;
    }

    // Returns the index of an equal ending, adding path to it while it has fewer than 16, or of a
    // new one. Callers store -1 - index, so ending 0 is -1 and ending 3 is -4, which keeps endings
    // below 0 and apart from node ids.
    int add_ending(const std::string& kind, const std::string& where, const std::string& text,
                   const std::string& speaker, const std::vector<Step>& path) {
        for (size_t i = 0; i < endings_.size(); i++) {
            Ending& e = endings_[i];
            if (e.kind == kind && e.where == where && e.text == text && e.speaker == speaker) {
                if (e.paths.size() < 16) e.paths.push_back(path);
                return static_cast<int>(i);
            }
        }
        endings_.push_back({kind, where, text, speaker, {path}});
        return static_cast<int>(endings_.size() - 1);
    }

    // Keeps only the first problem with a given message and place; since answers are taken in a
    // fixed order, which path and input it keeps does not depend on the worker count.
    void add_problem(Found f) {
        for (const Found& p : problems_)
            if (p.message == f.message && p.where == f.where) return;
        problems_.push_back(std::move(f));
    }

    // How many routes lead from an outcome to an end (paths through merged states counted each;
    // a way back to a choice on the way counts none).
    double count_routes(int outcome, std::vector<double>* memo, std::vector<int>* mark) const {
        // An item never answered counts no route, an ending counts one.
        if (outcome == kNone) return 0;
        if (outcome < 0) return 1;
        const auto i = static_cast<size_t>(outcome);
        // mark 2 means finished with the sum in memo; mark 1 means on the current path, so
        // reaching it again is a loop back and adds nothing.
        if ((*mark)[i] == 2) return (*memo)[i];
        if ((*mark)[i] == 1) return 0;
        (*mark)[i] = 1;
        double sum = 0;
        const Node& n = nodes_[i];
        if (!n.expanded) sum = 0;
        // A node reached from two items is counted through each, so the total can grow fast and is
        // kept in a double. A node whose two items end, reached by both items of the choice before
        // it, gives 4 routes.
        for (int o : n.outcome) sum += count_routes(o, memo, mark);
        (*mark)[i] = 2;
        (*memo)[i] = sum;
        return sum;
    }

    // Formats one step as PLACE #ITEM, followed by the item's text when the worker sent it.
    std::string step_text(const Step& s) const {
        const Node& n = nodes_[static_cast<size_t>(s.node)];
        std::string t = n.where + " #" + std::to_string(s.item);
        if (s.item >= 1 && static_cast<size_t>(s.item) <= n.item_texts.size())
            t += " " + n.item_texts[static_cast<size_t>(s.item - 1)];
        return t;
    }

    std::string path_text(const std::vector<Step>& path) const {
        // A route that ends before any choice.
        if (path.empty()) return "(no choice)";
        std::string out;
        for (size_t i = 0; i < path.size(); i++) out += (i ? " > " : "") + step_text(path[i]);
        return out;
    }

    // The same steps as path_text, as a JSON array of objects with choice, item and, when known,
    // text.
    std::string path_json(const std::vector<Step>& path) const {
        std::string out = "[";
        for (size_t i = 0; i < path.size(); i++) {
            const Node& n = nodes_[static_cast<size_t>(path[i].node)];
            out += std::string(i ? ", " : "") + "{\"choice\": \"" + json_escape(n.where) +
                   "\", \"item\": " + std::to_string(path[i].item);
            if (path[i].item >= 1 && static_cast<size_t>(path[i].item) <= n.item_texts.size())
                out += ", \"text\": \"" + json_escape(n.item_texts[static_cast<size_t>(path[i].item - 1)]) + "\"";
            out += "}";
        }
        return out + "]";
    }

    // Each action becomes one line prefixed with 0, after a comment line naming the replay
    // command.
    static std::string input_text(const std::vector<std::string>& actions) {
        std::string out = "# replays a route found by velatool routes: vela --headless --input FILE TITLE\n";
        for (const std::string& a : actions) out += "0 " + a + "\n";
        return out;
    }

    struct Unreached {
        std::vector<std::string> texts, labels;
    };
    // A text line or label counts as reached when its record offset was run in its script; a
    // script no stretch touched has all of them unreached.
    Unreached unreached() const {
        Unreached u;
        for (const ScriptInventory& s : inventory_) {
            auto r = reached_.find(s.name);
            auto run = [&](uint32_t off) { return r != reached_.end() && r->second.count(off) != 0; };
            for (const auto& [off, line] : s.texts)
                if (!run(off)) u.texts.push_back(s.name + ".S:" + std::to_string(line));
            for (const auto& l : s.labels)
                if (!run(l.offset)) u.labels.push_back(s.name + ".S:" + std::to_string(l.line) + " " + l.name);
        }
        return u;
    }

    // Lists opened choices of two or more items whose items all got the same outcome, one node
    // through merging or one ending; an unanswered item keeps the choice off the list.
    std::vector<int> same_outcome_choices() const {
        std::vector<int> out;
        for (size_t i = 0; i < nodes_.size(); i++) {
            const Node& n = nodes_[i];
            if (!n.expanded || n.outcome.size() < 2) continue;
            bool same = n.outcome[0] != kNone;
            for (int o : n.outcome) same = same && o == n.outcome[0];
            if (same) out.push_back(static_cast<int>(i));
        }
        return out;
    }

    // Routes are counted from root_ with fresh memo and marks; only title, game clear and exit
    // count as endings, not hangs, limits, broken starts or crashes.
    void report() {
        std::vector<double> memo(nodes_.size(), 0);
        std::vector<int> mark(nodes_.size(), 0);
        const double routes = count_routes(root_, &memo, &mark);
        const Unreached u = unreached();
        const std::vector<int> same = same_outcome_choices();
        size_t endings = 0;
        for (const Ending& e : endings_)
            if (e.kind == "title" || e.kind == "game clear" || e.kind == "exit") endings++;

        std::printf("%s: %zu choice points, %.0f routes, %zu endings, %zu stretches played in %.1f s "
                    "(%.1f stretches a second)\n",
                    o_.worker.title_dir.c_str(), nodes_.size(), routes, endings, steps_, seconds_,
                    seconds_ > 0 ? static_cast<double>(steps_) / seconds_ : 0.0);
        std::printf("states merged: %zu; branches cut: %zu by --max-depth, %zu by --max-steps, %zu by --time\n",
                    merged_, cut_depth_, cut_steps_, cut_time_);
        for (const Ending& e : endings_) {
            std::printf("\nending (%s) at %s\n", e.kind.c_str(), e.where.c_str());
            if (!e.text.empty())
                std::printf("  last page: %s%s%s\n", e.speaker.empty() ? "" : e.speaker.c_str(),
                            e.speaker.empty() ? "" : " ", e.text.c_str());
            for (const auto& p : e.paths) std::printf("  via %s\n", path_text(p).c_str());
        }
        if (!u.texts.empty() || !u.labels.empty()) {
            std::printf("\nnever reached on any route:\n");
            for (const auto& t : u.texts) std::printf("  %s: text line\n", t.c_str());
            for (const auto& l : u.labels) std::printf("  %s: label\n", l.c_str());
        }
        for (int i : same)
            std::printf("\n%s: every item of this choice leads to the same state\n",
                        nodes_[static_cast<size_t>(i)].where.c_str());
        // Problem files are numbered from 1 in the order the problems were found.
        if (!o_.inputs_dir.empty()) std::filesystem::create_directories(o_.inputs_dir);
        for (size_t i = 0; i < problems_.size(); i++) {
            const Found& p = problems_[i];
            std::printf("\n%s%s%s\n  via %s\n", p.where.c_str(), p.where.empty() ? "" : ": ", p.message.c_str(),
                        path_text(p.path).c_str());
            if (!o_.inputs_dir.empty()) {
                const std::string file = o_.inputs_dir + "/problem-" + std::to_string(i + 1) + ".txt";
                std::ofstream(file) << input_text(p.actions);
                std::printf("  replay: vela --headless --input %s %s\n", file.c_str(), o_.worker.title_dir.c_str());
            }
        }
        if (!problems_.empty()) std::printf("\n%zu %s found\n", problems_.size(), problems_.size() == 1 ? "problem" : "problems");

        if (!o_.json_file.empty()) write_json(routes, u, same);
        if (!o_.graph_file.empty()) write_graph();
    }

    // Builds the whole JSON in memory before writing; a failed write is only reported on stderr,
    // and routes is truncated to a whole number.
    void write_json(double routes, const Unreached& u, const std::vector<int>& same) const {
        std::ostringstream j;
        j << "{\n  \"routes\": " << static_cast<uint64_t>(routes) << ",\n";
        j << "  \"choice_points\": " << nodes_.size() << ",\n";
        j << "  \"stretches\": " << steps_ << ",\n";
        j << "  \"merged\": " << merged_ << ",\n";
        j << "  \"cut\": {\"depth\": " << cut_depth_ << ", \"steps\": " << cut_steps_ << ", \"time\": " << cut_time_ << "},\n";
        j << "  \"endings\": [";
        for (size_t i = 0; i < endings_.size(); i++) {
            const Ending& e = endings_[i];
            j << (i ? "," : "") << "\n    {\"kind\": \"" << json_escape(e.kind) << "\", \"where\": \""
              << json_escape(e.where) << "\", \"speaker\": \"" << json_escape(e.speaker) << "\", \"text\": \""
              << json_escape(e.text) << "\", \"paths\": [";
            for (size_t k = 0; k < e.paths.size(); k++) j << (k ? ", " : "") << path_json(e.paths[k]);
            j << "]}";
        }
        j << "\n  ],\n  \"choices\": [";
        for (size_t i = 0; i < nodes_.size(); i++) {
            const Node& n = nodes_[i];
            const bool same_outcome = std::find(same.begin(), same.end(), static_cast<int>(i)) != same.end();
            j << (i ? "," : "") << "\n    {\"where\": \"" << json_escape(n.where) << "\", \"items\": " << n.items
              << ", \"path\": " << path_json(n.path) << ", \"same_outcome\": " << (same_outcome ? "true" : "false") << "}";
        }
        j << "\n  ],\n  \"unreached\": {\"text\": [";
        for (size_t i = 0; i < u.texts.size(); i++) j << (i ? ", " : "") << "\"" << json_escape(u.texts[i]) << "\"";
        j << "], \"labels\": [";
        for (size_t i = 0; i < u.labels.size(); i++) j << (i ? ", " : "") << "\"" << json_escape(u.labels[i]) << "\"";
        j << "]},\n  \"problems\": [";
        for (size_t i = 0; i < problems_.size(); i++) {
            const Found& p = problems_[i];
            j << (i ? "," : "") << "\n    {\"message\": \"" << json_escape(p.message) << "\", \"where\": \""
              << json_escape(p.where) << "\", \"path\": " << path_json(p.path) << ", \"input\": \""
              << json_escape(input_text(p.actions)) << "\"}";
        }
        j << "\n  ]\n}\n";
        std::ofstream f(o_.json_file, std::ios::binary);
        f << j.str();
        if (!f) std::fprintf(stderr, "velatool routes: cannot write %s\n", o_.json_file.c_str());
    }

    // A start point, a diamond c<i> per choice, a box e<i> per ending with at most 60 bytes of its
    // last text, and one edge per answered item labelled with its number and text.
    void write_graph() const {
        std::ostringstream g;
        g << "digraph routes {\n  rankdir=TB;\n  node [fontname=\"IPAGothic\"];\n";
        g << "  start [shape=point];\n";
        for (size_t i = 0; i < nodes_.size(); i++)
            g << "  c" << i << " [shape=diamond, label=\"" << json_escape(nodes_[i].where) << "\"];\n";
        for (size_t i = 0; i < endings_.size(); i++)
            g << "  e" << i << " [shape=box, label=\"" << json_escape(endings_[i].kind) << "\\n"
              << json_escape(endings_[i].where) << "\\n" << json_escape(endings_[i].text.substr(0, 60)) << "\"];\n";
        // Turns an outcome into a node name: id k gives c<k>, ending outcome -1 - k gives e<k>.
        auto name = [](int outcome) {
            return outcome >= 0 ? "c" + std::to_string(outcome) : "e" + std::to_string(-1 - outcome);
        };
        if (root_ != kNone) g << "  start -> " << name(root_) << ";\n";
        for (size_t i = 0; i < nodes_.size(); i++) {
            const Node& n = nodes_[i];
            for (size_t k = 0; k < n.outcome.size(); k++) {
                if (n.outcome[k] == kNone) continue;
                std::string label = std::to_string(k + 1);
                if (k < n.item_texts.size()) label += " " + n.item_texts[k];
                g << "  c" << i << " -> " << name(n.outcome[k]) << " [label=\"" << json_escape(label) << "\"];\n";
            }
        }
        g << "}\n";
        std::ofstream f(o_.graph_file, std::ios::binary);
        f << g.str();
        if (!f) std::fprintf(stderr, "velatool routes: cannot write %s\n", o_.graph_file.c_str());
    }

    // Marks an item with no outcome yet; it lies below every -1 - index that add_ending can hand
    // out here.
    static constexpr int kNone = -0x7fffffff;
    const Options& o_;
    std::string home_;
    std::vector<ScriptInventory> inventory_;
    std::vector<Node> nodes_;
    // State key to the node first made with it.
    std::unordered_map<uint64_t, int> by_key_;
    std::vector<Ending> endings_;
    std::vector<Found> problems_;
    // Script name to the record offsets run on any route.
    std::map<std::string, std::set<uint32_t>> reached_;
    // Outcome of the start stretch; kNone until it is taken.
    int root_ = kNone;
    // The cut_ counters hold branches dropped by --max-depth, --max-steps and --time.
    size_t steps_ = 0, merged_ = 0, cut_depth_ = 0, cut_steps_ = 0, cut_time_ = 0;
    double seconds_ = 0;
};

}  // namespace
}  // namespace velatool

// Parses the options, checks the title folder, makes its path absolute so the report and replay
// commands name it in full, and runs the explorer.
int run_routes_command(int argc, char** argv) {
    using namespace velatool;
    Options o;
    if (!parse_options(argc, argv, &o)) {
        usage();
        return 2;
    }
    if (!std::filesystem::is_directory(o.worker.title_dir)) {
        std::fprintf(stderr, "velatool routes: %s: not a folder\n", o.worker.title_dir.c_str());
        return 2;
    }
    o.worker.title_dir = std::filesystem::absolute(o.worker.title_dir).string();
    ::signal(SIGPIPE, SIG_IGN);
    Explorer e(o);
    return e.run();
}
