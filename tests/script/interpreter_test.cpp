// The interpreter: records, blocks, choice heads, calls across scripts, waits, and damaged code.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/gamemain.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/makescr.h"
#include "present/text.h"
#include "resources/file.h"
#include "resources/resources_test_util.h"
#include "script/compile.h"
#include "script/look_ahead.h"
#include "script/script.h"
#include "script/script_slots.h"
#include "script/script_vars.h"
#include "script/select.h"

namespace vela::test {
namespace {

class Interpreter : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        collect_errors();
    }
    void TearDown() override {
        set_error_sink(nullptr, nullptr);
        TitleTest::TearDown();
    }
    // Every unit back to its start state, for the next case of a table.
    void fresh() {
        reset_all_units();
        collect_errors();
    }
    void collect_errors() {
        set_error_sink(
            [](const std::string& message, void* context) {
                static_cast<std::vector<std::string>*>(context)->push_back(kit::sjis_to_utf8(message));
            },
            &errors_);
    }

    // Compiles the sources into the title's script archive; the first one starts in slot 0.
    void scripts(const std::vector<std::pair<std::string, std::string>>& sources) {
        std::vector<ScriptArchiveEntry> entries;
        for (const auto& [name, source] : sources) {
            compile_source(reinterpret_cast<const uint8_t*>(source.data()), source.size());
            entries.push_back({name, build_compiled_image()});
        }
        std::vector<uint8_t> archive;
        std::string error;
        ASSERT_TRUE(build_script_archive(entries, &archive, &error)) << error;
        put("vl_scr.vla", archive);
        ASSERT_FALSE(open_archives());
        ASSERT_TRUE(load_and_start_script(sources.front().first));
        errors_.clear();
    }
    void script(const std::string& source) { scripts({{"MAIN", source}}); }

    // Steps as the frame's run loop does, without its time budget, until the script yields.
    void run_until_yield() {
        for (int i = 0; i < 10000; i++) {
            const uint8_t r = run_script_step();
            if (g_script.skip_lines > 0) {
                g_script.skip_lines--;
                g_script.stop_request = false;
                continue;
            }
            if (g_script.stop_request) {
                g_script.stop_request = false;
                g_script.skip_lines = 0;
                return;
            }
            if (r != 0) return;
        }
        FAIL() << "the script did not yield";
    }
    // Runs frame after frame, passing every wait, until the script stops.
    void run_to_end() {
        for (int i = 0; i < 200 && g_modes.game_mode != MODE_STOPPED; i++) {
            g_modes.wait_state = WAIT_NONE;
            run_until_yield();
        }
        ASSERT_EQ(g_modes.game_mode, MODE_STOPPED);
    }
    bool reported(const std::string& utf8) const {
        for (const std::string& e : errors_)
            if (e.find(utf8) != std::string::npos) return true;
        return false;
    }
    static int16_t& V(int n) { return g_vars.V[static_cast<size_t>(n)]; }
    // The player decides on the shown choice list: it closes (once its opening transition is
    // over) and the script goes on at pc.
    static void decide(uint32_t pc) {
        end_transition();
        close_choice();
        g_modes.game_mode = MODE_SCRIPT;
        g_slots[0].pc = pc;
    }

    std::vector<std::string> errors_;
};

TEST_F(Interpreter, TextRunsOnAndThePageWaitYields) {
    script("Hello\n!V1 = 1\n");
    S(30) = 0x11;
    EXPECT_EQ(run_script_step(), 0);
    EXPECT_EQ(g_script.message_text, "Hello");
    EXPECT_EQ(g_slots[0].line, 0);
    EXPECT_EQ(S(802), static_cast<int32_t>(g_slots[0].pc));
    EXPECT_EQ(run_script_step(), 1);
    EXPECT_EQ(g_modes.wait_state, WAIT_PAGE);
    // Held while waiting: nothing moves.
    const uint32_t pc = g_slots[0].pc;
    EXPECT_EQ(run_script_step(), 1);
    EXPECT_EQ(g_slots[0].pc, pc);
    EXPECT_EQ(V(1), 0);
    g_modes.wait_state = WAIT_NONE;
    EXPECT_EQ(run_script_step(), 0);
    EXPECT_EQ(V(1), 1);
}

TEST_F(Interpreter, S10EndsTheRunAfterEveryRecord) {
    script(":L\n!V1 = 1\n#NOTE x\n");
    S(10) = 1;
    for (int i = 0; i < 2; i++) EXPECT_EQ(run_script_step(), 1) << i;
    EXPECT_EQ(V(1), 1);
    S(10) = 0;
    EXPECT_EQ(run_script_step(), 0);
}

TEST_F(Interpreter, IfElseWithBlocksAndWithOneGovernedRecord) {
    struct Case {
        const char* what;
        const char* source;
        int v2, v3;
    };
    const Case cases[] = {
        {"false, blocks", "@IF V1 = 1\n{\n!V2 = 1\n}\n@ELSE\n{\n!V3 = 1\n}\n!V4 = 1\n", 0, 1},
        {"true, blocks", "!V1 = 1\n@IF V1 = 1\n{\n!V2 = 1\n}\n@ELSE\n{\n!V3 = 1\n}\n!V4 = 1\n", 1, 0},
        {"false, one record", "@IF V1 = 1 !V2 = 1\n@ELSE\n{\n!V3 = 1\n}\n!V4 = 1\n", 0, 0},
        {"true, one record", "!V1 = 1\n@IF V1 = 1 !V2 = 1\n@ELSE\n{\n!V3 = 1\n}\n!V4 = 1\n", 1, 0},
    };
    for (const Case& c : cases) {
        fresh();
        script(c.source);
        run_to_end();
        EXPECT_EQ(V(2), c.v2) << c.what;
        EXPECT_EQ(V(3), c.v3) << c.what;
        EXPECT_EQ(V(4), 1) << c.what;
        EXPECT_EQ(g_script.block_depth, 0) << c.what;
    }
}

TEST_F(Interpreter, LoopRunsUntilItsConditionFails) {
    for (int start : {0, 5}) {
        fresh();
        script("@LOOP V1 < 3\n{\n!V1 = V1 + 1\n!V2 = V2 + 1\n}\n!V3 = 1\n");
        V(1) = static_cast<int16_t>(start);
        run_to_end();
        EXPECT_EQ(V(1), start == 0 ? 3 : 5);
        EXPECT_EQ(V(2), start == 0 ? 3 : 0);
        EXPECT_EQ(V(3), 1);
    }
}

// The block of a choice head: three conditional items, one with empty parentheses; kCancel adds
// a "CANCEL" item and closes the block.
const char kItems[] =
    "{\n<(V1 = 1)One\n!V5 = 1\n<(V1 = 2)Two\n!V5 = 2\n<(V1 = 3)Three\n!V5 = 3\n<()Four\n!V5 = 4\n";
const char kClose[] = "}\n!V6 = 1\n";
const char kCancel[] = "<CANCEL\n!V5 = 9\n}\n!V6 = 1\n";

TEST_F(Interpreter, PreselectedChoicesAndSwitchFollowTheirItem) {
    struct Case {
        const char* head;
        int v1, v2;
        int v5;   // the body that ran (0: none)
    };
    const Case cases[] = {
        {"@SELECT V2\n", 0, 2, 2},   // SELECT whose variable holds 2: the second body, shown or not
        {"@CJMP V2\n", 0, 0, 1},     // CJMP whose variable holds 0: the first body
        {"@CJMP V2\n", 0, 3, 4},
        {"@SWITCH\n", 3, 0, 3},      // the third item is the first true one
        {"@SWITCH\n", 9, 0, 0},      // none true: the empty parentheses are never chosen
    };
    for (const Case& c : cases) {
        fresh();
        script(std::string(c.head) + kItems + kClose);
        V(1) = static_cast<int16_t>(c.v1);
        V(2) = static_cast<int16_t>(c.v2);
        run_to_end();
        EXPECT_EQ(V(5), c.v5) << c.head << c.v1 << c.v2;
        EXPECT_EQ(V(6), 1) << c.head;
        EXPECT_EQ(g_script.block_depth, 0) << c.head;
        // Only the closing RETURN of the top-level script reports.
        EXPECT_EQ(errors_.size(), 1u) << c.head << errors_.front();
    }
}

TEST_F(Interpreter, SelectShowsTheTrueAndTheEmptyItemsAndKeepsTheCancelTarget) {
    script(std::string("@SELECT\n") + kItems + kCancel);
    V(1) = 2;
    run_until_yield();
    EXPECT_EQ(g_script.block_depth, 1);
    EXPECT_EQ(S(801), 1);
    const ShownChoices& shown = g_script.shown[1];
    ASSERT_EQ(shown.count, 2);
    EXPECT_EQ(shown.text[0], "Two");
    EXPECT_EQ(shown.text[1], "Four");
    EXPECT_EQ(g_script.item_shown[1], 1);
    EXPECT_EQ(g_script.item_shown[0], 0);
    EXPECT_EQ(g_script.item_shown[4], 0);   // CANCEL is not shown
    EXPECT_NE(g_script.cancel_target, 0u);

    // The player picks "Four"; the body runs up to the next item and leaves the block.
    decide(shown.body[1]);
    run_to_end();
    EXPECT_EQ(V(5), 4);
    EXPECT_EQ(V(6), 1);
    EXPECT_EQ(g_script.block_depth, 0);

    // The cancel target is the CANCEL item's body.
    fresh();
    script(std::string("@SELECT\n") + kItems + kCancel);
    run_until_yield();
    decide(g_script.cancel_target);
    run_to_end();
    EXPECT_EQ(V(5), 9);
}

TEST_F(Interpreter, PreselectOutsideTheItemsIsRefused) {
    script(std::string("@SELECT V2\n") + kItems + kClose);
    V(2) = 6;
    run_to_end();
    EXPECT_EQ(V(5), 0);   // the block is passed over
    EXPECT_EQ(V(6), 1);
    EXPECT_EQ(g_script.block_depth, 0);
    EXPECT_FALSE(errors_.empty());
}

TEST_F(Interpreter, ReturnWithAnEmptyCallStackStopsUntilANewJumpOrReset) {
    script("@RETURN\n!V1 = 1\n");
    run_until_yield();
    EXPECT_EQ(g_modes.game_mode, MODE_STOPPED);
    EXPECT_TRUE(reported("ネストエラーでリターンできない"));
    EXPECT_EQ(run_script_step(), 1);
    EXPECT_EQ(V(1), 0);
    // A new script (the title, a load, a dropped file) revives the interpreter...
    ASSERT_TRUE(load_and_start_script("MAIN"));
    EXPECT_EQ(g_modes.game_mode, MODE_SCRIPT);
    run_until_yield();
    EXPECT_EQ(g_modes.game_mode, MODE_STOPPED);
    // ... and so does the reset to plain script play.
    reset_to_script_play();
    EXPECT_EQ(g_modes.game_mode, MODE_SCRIPT);
}

TEST_F(Interpreter, StopEndsSkippingButKeepsTheSkipButtonsRequest) {
    script("@STOP\n");
    g_text.skip_mode = true;
    g_text.skip_pending = true;
    S(8) = 1;
    EXPECT_EQ(run_script_step(), 1);
    EXPECT_FALSE(g_text.skip_mode);
    EXPECT_EQ(S(8), 0);
    EXPECT_TRUE(g_text.skip_pending);
}

TEST_F(Interpreter, S29RunsThatManyRecordsOnInTheFramesRunLoop) {
    script("!V1 = 1\n!V2 = 1\n!V3 = 1\n!V4 = 1\n");
    S(10) = 1;   // every record ends the run
    S(29) = 2;
    run_script_loop();
    EXPECT_EQ(V(1) + V(2) + V(3), 3);
    EXPECT_EQ(V(4), 0);
    EXPECT_EQ(S(29), 0);
}

TEST_F(Interpreter, SleepOnlyInSkipModeWhenTimingIsProtected) {
    struct Case {
        bool skip;
        int s3;
        int sleep;
    };
    for (const Case& c : {Case{false, 0, 500}, Case{true, 0, 0}, Case{true, 1, 500}}) {
        fresh();
        script("@SLEEP 500\n");
        g_text.skip_mode = c.skip;
        S(3) = c.s3;
        EXPECT_EQ(run_script_step(), 1);
        EXPECT_EQ(g_script.script_sleep_ms, c.sleep) << c.skip << c.s3;
    }
}

TEST_F(Interpreter, CallAndReturnAcrossScripts) {
    scripts({{"MAIN", "!V1 = 1\n@CALL SUB:PART\n!V3 = V2 + 1\n@JMP OTHER\n"},
             {"SUB", "!V2 = 100\n:PART\n!V2 = V2 + 5\n@RETURN\n"},
             {"OTHER", "!V4 = S800 + 10\n"}});
    run_until_yield();   // the RETURN yields
    EXPECT_EQ(V(2), 5);
    EXPECT_EQ(g_slots[0].name, "MAIN");
    EXPECT_TRUE(g_script.call_stack.empty());
    run_to_end();
    EXPECT_EQ(V(3), 6);
    EXPECT_EQ(V(4), 10);
    EXPECT_EQ(g_slots[0].name, "OTHER");
}

TEST_F(Interpreter, CallKeepsTheCallerAndItsBlockDepth) {
    scripts({{"MAIN", "!V1 = 1\n@IF V1 = 1\n{\n@CALL SUB\n!V3 = 1\n}\n"}, {"SUB", "!V2 = S800\n"}});
    run_until_yield();
    EXPECT_EQ(V(2), 1);
    EXPECT_EQ(g_slots[0].name, "MAIN");
    EXPECT_EQ(g_script.block_depth, 1);
    run_to_end();
    EXPECT_EQ(V(3), 1);
    EXPECT_EQ(g_script.block_depth, 0);
    EXPECT_TRUE(errors_.size() == 1 && reported("ネストエラー")) << errors_.size();
}

TEST_F(Interpreter, Call2RunsASubScriptInTheSecondSlot) {
    scripts({{"MAIN", "@CALL2 SUB:X\n!V4 = V2\n"}, {"SUB", "!V2 = 99\n:X\n!V2 = V2 + 7\n"}});
    EXPECT_EQ(run_script_step(), 0);
    EXPECT_EQ(S(852), 1);
    EXPECT_EQ(g_slots[1].name, "SUB");
    run_to_end();
    EXPECT_EQ(S(852), 0);
    EXPECT_EQ(V(4), 7);
    EXPECT_TRUE(g_script.call2_name.empty());
}

TEST_F(Interpreter, MissingScriptsAndLabels) {
    scripts({{"MAIN", "@GO NOWHERE\n!V1 = 1\n@CALL NOPE\n!V2 = 1\n@JMP SUB:NOWHERE\n"},
             {"SUB", "!V3 = 1\n:LATER\n!V4 = 1\n"}});
    run_to_end();
    EXPECT_EQ(V(1), 1);   // GO goes on after the command
    EXPECT_EQ(V(2), 1);   // CALL of a missing script too
    EXPECT_TRUE(reported("スクリプト(NOPE)がない"));
    EXPECT_TRUE(reported("ラベル:NOWHERE"));
    EXPECT_EQ(V(3), 1);   // JMP to a missing label starts the script at its beginning
    EXPECT_EQ(V(4), 1);
}

TEST_F(Interpreter, CallsDeeperThanTenLevelsAreRefused) {
    scripts({{"REC", "!V1 = V1 + 1\n!V2 = S800\n@CALL REC\n!V3 = V3 + 1\n"}});
    run_to_end();
    EXPECT_EQ(V(1), 11);
    EXPECT_EQ(V(2), 10);
    EXPECT_EQ(V(3), 11);   // every level went on after its CALL
    EXPECT_TRUE(reported("CALL"));
}

TEST_F(Interpreter, HoldRules) {
    script("!V1 = V1 + 1\n");
    struct Case {
        int s12, busy;
        bool held;
    };
    const Case cases[] = {{0, 0, false}, {0, 1, true},  {0, 3, true},  {1, 0, false},
                          {1, 2, true},  {1, 3, false}, {2, 1, false}};
    for (const Case& c : cases) {
        g_modes.game_mode = MODE_SCRIPT;
        g_slots[0].pc = 0;
        V(1) = 0;
        S(12) = c.s12;
        g_script.movie_playing = c.busy;
        run_script_step();
        EXPECT_EQ(V(1), c.held ? 0 : 1) << c.s12 << " " << c.busy;
        // The frame step follows the same rule: a busy presentation that S12 lets through
        // (a shake or a long fade with S12 = 2) does not freeze the script.
        g_slots[0].pc = 0;
        V(1) = 0;
        g_modes.game_mode = MODE_SCRIPT;
        run_frame_step();
        EXPECT_EQ(V(1), c.held ? 0 : 1) << "frame step " << c.s12 << " " << c.busy;
    }
}

TEST_F(Interpreter, ZeroLengthRecordsArePassedOver) {
    script("@BG\n!V1 = 1\n@IF V1 = 2 @BG\n!V2 = 1\n");
    run_to_end();
    EXPECT_EQ(V(1), 1);
    EXPECT_EQ(V(2), 1);
}

TEST_F(Interpreter, ReadLinesColourTheTextAndDriveSkipping) {
    script(":TOP\nHello\n@GO TOP\n");
    S(30) = 0x100;
    S(31) = 0x200;
    G(54) = 1;
    G(65) = 1;
    g_text.skip_mode = true;
    g_text.skip_pending = true;
    EXPECT_EQ(note_line_read(0), 0x100u);   // unread: skipping stops
    EXPECT_FALSE(g_text.skip_mode);
    EXPECT_EQ(S(809), 0);
    EXPECT_EQ(note_line_read(0), 0x200u);   // now read: skipping resumes for the skip button
    EXPECT_TRUE(g_text.skip_mode);
    EXPECT_EQ(S(809), 1);
    G(65) = 2;
    g_slots[0].line = 40;
    g_text.skip_mode = true;
    note_line_read(0);
    EXPECT_TRUE(g_text.skip_mode);   // rule 2 skips unread text too
    g_file.current_read_flag_base = -1;   // text that is not tracked counts as read
    g_slots[0].line = 60;
    note_line_read(0);
    EXPECT_EQ(S(809), 1);
    EXPECT_FALSE(line_read_flag(59));
}

TEST_F(Interpreter, WebOpensOnlyAddressesAndDocumentsOfTheTitle) {
    put("Manual.txt", {'m'});
    for (const char* target : {"https://example.com/Page?a=1", "http://example.com", "manual.TXT"})
        EXPECT_TRUE(kit::open_document(target)) << target;
    for (const char* target : {"file:///etc/passwd", "/etc/passwd", "..\\outside.txt", "missing.txt",
                               "javascript:alert(1)", "http://a b", "-x", ""})
        EXPECT_FALSE(kit::open_document(target)) << target;

    script("@WEB Manual.txt\n@WEB /etc/passwd\n");
    EXPECT_EQ(run_script_step(), 1);
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(run_script_step(), 1);
    EXPECT_EQ(errors_.size(), 1u);
}

// SYNC after CV: the actions wait in time order (one at the same time as queued ones goes before
// them), fire once the voice has played that long, at most sixteen are kept, and a new voice
// empties the queue.
TEST_F(Interpreter, VoiceTimedActionsFireInTimeOrderFromTheVoicesStart) {
    script("@CV VX\n@SYNC 500,B,bg_c,0\n@SYNC 100,B,bg_a,0\n@SYNC 300,W\n@SYNC 300,B,bg_b,0\n"
           "@SYNC 200,T,pic,1,0\nText\n");
    run_until_yield();
    ASSERT_EQ(g_script.sync_count, 5);
    const std::pair<int, std::string> order[] = {{100, "BG_A"}, {200, "PIC"}, {300, "BG_B"}, {300, ""}, {500, "BG_C"}};
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(g_script.sync[i].time, order[i].first) << i;
        EXPECT_EQ(g_script.sync[i].name, order[i].second) << i;
    }
    // Frame by frame: the background changes at the first frame at or past each moment.
    std::vector<std::pair<int32_t, std::string>> seen;
    for (int frame = 0; frame < 40; frame++) {
        const std::string before = g_graph.background.name;
        fire_sync_events();
        if (g_graph.background.name != before)
            seen.emplace_back(kit::millis() - g_script.sync_time_base_ms, g_graph.background.name);
        kit::flip();
    }
    ASSERT_EQ(seen.size(), 3u);
    const int32_t at[] = {100, 300, 500};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_GE(seen[i].first, at[i]) << seen[i].second;
        EXPECT_LT(seen[i].first, at[i] + 17) << seen[i].second;
    }
    EXPECT_EQ(g_graph.sprites[1].name, "PIC");
    EXPECT_EQ(g_script.sync_next, 5);

    // Seventeen after one voice keep the first sixteen; the next voice empties the queue.
    std::string many = "@CV VY\n";
    for (int i = 0; i < 17; i++) many += "@SYNC " + std::to_string(100 + i) + ",B,bg" + std::to_string(i) + ",0\n";
    fresh();
    script(many + "@CV VZ\n@SYNC 50,W\nText\n");
    for (int i = 0; i < 18; i++) run_script_step();
    ASSERT_EQ(g_script.sync_count, 16);
    EXPECT_EQ(g_script.sync[15].name, "BG15");
    run_script_step();
    EXPECT_EQ(g_script.sync_count, 0);
    run_script_step();
    EXPECT_EQ(g_script.sync_count, 1);
}

// Damaged code never makes the interpreter read outside the slot's code or hang.
using InterpreterDamage = EngineTest;

TEST_F(InterpreterDamage, AnyBytesAreRunSafely) {
    auto run_some = [] {
        for (int i = 0; i < 300; i++) {
            g_modes.wait_state = WAIT_NONE;
            g_modes.game_mode = MODE_SCRIPT;
            g_script.movie_playing = 0;
            g_vars.S[12] = 0;
            run_script_step();
            if (g_vars.S[852] != 0 && g_slots[1].code.empty()) g_vars.S[852] = 0;
        }
    };
    // Every prefix of a real script, and the script with bytes changed.
    const std::string source =
        "Text\n@SELECT V1\n{\n<A\n!V2 = 1\n<(V3 = 1)B\n@BREAK\n}\n@LOOP V1 < 2\n{\n!V1 = V1 + 1\n}\n"
        "@SPR A,B,3\n@FLAGSET2 V,10,5,-1\n@OBJ 1,2,3\n@SYNC 100,T,PIC,1,2\n@CALL2 X\n@SWITCH\n{\n<()C\n}\n";
    compile_source(reinterpret_cast<const uint8_t*>(source.data()), source.size());
    const std::vector<uint8_t> code = g_compile.code;
    const std::vector<std::string> strings = g_compile.strings;
    auto install = [&](const std::vector<uint8_t>& bytes) {
        reset_script_state();
        g_slots[0] = ScriptSlot{};
        g_slots[0].code = bytes;
        g_slots[0].strings = strings;
        g_slots[1] = ScriptSlot{};
        // The look-ahead reads the same bytes from every offset.
        for (uint32_t pc = 0; pc <= bytes.size(); pc++) pictures_ahead(g_slots[0], pc);
    };
    for (size_t n = 1; n <= code.size(); n++) {
        install(std::vector<uint8_t>(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(n)));
        run_some();
    }
    std::mt19937 rng(11);
    for (int round = 0; round < 400; round++) {
        std::vector<uint8_t> bad = code;
        for (int k = 0; k < 6; k++) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
        install(bad);
        run_some();
    }
    // Records of random content.
    for (int round = 0; round < 400; round++) {
        std::vector<uint8_t> bytes;
        for (int r = 0; r < 8; r++) {
            const size_t n = rng() % 12;
            bytes.push_back(static_cast<uint8_t>(rng()));
            bytes.push_back(0);
            bytes.push_back(static_cast<uint8_t>(n + (rng() % 4 == 0 ? rng() % 40 : 0)));
            bytes.push_back(static_cast<uint8_t>(16 + rng() % 101));
            for (size_t k = 1; k < n; k++) bytes.push_back(static_cast<uint8_t>(rng()));
        }
        install(bytes);
        run_some();
    }
    SUCCEED();
}

}  // namespace
}  // namespace vela::test
