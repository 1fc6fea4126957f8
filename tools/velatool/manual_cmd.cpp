/*
 * Produces the two Markdown tables of the author's manual and the lists of entries those tables
 * lack. The command table walks the word list that the script compiler exposes, led by the choice
 * heads, and joins each word with kCommandDocs by exact name. The config table walks
 * config_field_docs and opens a heading at each new section. Both tables pass every text cell
 * through cell so that a '|' does not split a column. run_manual_command prints one table to
 * stdout, and undescribed_commands and undescribed_config_fields list the rows that show "(not
 * described yet)".
 */
#include "velatool/manual_cmd.h"

#include <cstring>
#include <iostream>

#include "script/compile.h"
#include "velatool/config_cmd.h"

namespace velatool {
namespace {

// One row of the command table. arguments is "" for a command that takes none, which leaves that
// cell empty.
struct CommandDoc {
    const char* word;
    const char* arguments;
    const char* effect;
    const char* example;
};

// Every command word: its arguments, what it does, and one line that uses it.
constexpr CommandDoc kCommandDocs[] = {
    {"BG", "NAME[,EFFECT]", "Shows a background: a picture, a background set (#NAME from _bgset) or a colour (S and three hexadecimal digits, S0F8); clears the sprites. EFFECT is the transition (1 when not given; 0 none)", "@BG bg_room,2"},
    {"GRA", "NAME[,EFFECT]", "The same as BG", "@GRA bg_room,5"},
    {"BGKEEP", "NAME[,EFFECT]", "A background that keeps the sprites shown", "@BGKEEP bg_night,2"},
    {"SPR", "NAME[,NAME...][,EFFECT]", "Shows one to five sprites side by side (pictures or sets #NAME from _sprset); \"-\" keeps a slot, an empty name clears it; NAME@SYMBOL adds a manga symbol", "@SPR #YUKI_SMILE,#HARU,1"},
    {"CLRS", "[EFFECT]", "Clears the sprites", "@CLRS 2"},
    {"CLRB", "[EFFECT]", "The same as CLRS", "@CLRB 0"},
    {"CV", "NAME", "Plays a voice (vl_cv/NAME.ogg); not in skip mode; starts the time base of SYNC", "@CV yuki_001"},
    {"SE", "NAME", "Plays a sound effect (vl_se/NAME.ogg)", "@SE door"},
    {"SELOOP", "NAME,CHANNEL", "Starts a looping sound effect on a channel; the name 0 stops it", "@SELOOP rain,1"},
    {"SEOFF", "[CHANNEL]", "Stops a looping channel; without a channel all of them", "@SEOFF 1"},
    {"XFADE", "", "No effect", "@XFADE"},
    {"MUSIC", "N", "Plays music N (music/...N.ogg); a negative N fades the music out over -N milliseconds; 0 stops it", "@MUSIC 2"},
    {"JMP", "SCRIPT[:LABEL]", "Continues in another script (at a label); forgets the calls; reloads the textures", "@JMP ch2:start"},
    {"CHAIN", "SCRIPT[:LABEL]", "As JMP, without reloading the textures", "@CHAIN ch2"},
    {"CALL", "SCRIPT[:LABEL]", "Calls a script; RETURN comes back after this line (at most 10 calls deep)", "@CALL common:shake"},
    {"GO", "LABEL", "Jumps to a label of this script", "@GO menu"},
    {"IF", "CONDITION", "Runs the next block, or the next line, only when the condition holds; IF COND @COMMAND and IF COND !STATEMENT are one-line forms", "@IF V1 >= 2 @GO good"},
    {"ELSE", "", "The block run when the IF before it did not hold", "@ELSE"},
    {"END", "", "Returns, as RETURN", "@END"},
    {"RETURN", "", "Returns from CALL or CALL2; in the top script it ends the title", "@RETURN"},
    {"STOP", "", "Ends skip mode and waits for the next frame", "@STOP"},
    {"SHAKE", "KIND,AMPLITUDE,MS", "Shakes the screen (kind 0-3)", "@SHAKE 0,8,500"},
    {"WIN_OPEN", "MS", "Opens the message window over MS milliseconds", "@WIN_OPEN 300"},
    {"WIN_CLOSE", "MS", "Closes the message window", "@WIN_CLOSE 300"},
    {"SLEEP", "MS", "Waits MS milliseconds (a click cuts it short unless S3 is set)", "@SLEEP 1000"},
    {"UNTIL", "CV / SE / BGZ", "Waits until the voice, the sound effect or the background zoom ends; anything else waits for all", "@UNTIL CV"},
    {"GAMEINIT", "", "Starts a new game: clears the game's variables and sets the start values", "@GAMEINIT"},
    {"LOOP", "[CONDITION]", "Runs its block again and again while the condition holds (always without one); BREAK, GO or JMP leave it", "@LOOP V1 < 3"},
    {"BRING", "FAST/SLOW/N...", "Sprite zoom steps", "@BRING FAST,1,2"},
    {"TITLE", "TEXT", "Sets the save comment ($9), shown in the save slots", "@TITLE 第一章"},
    {"SAVECTRL", "N", "Save restriction level (S0): 0 saving allowed", "@SAVECTRL 0"},
    {"MASK", "NAME", "Sets the rule picture that rule transitions (effect 126) use", "@MASK rule_diagonal"},
    {"MAP", "NAME", "Starts a title-specific mini-game; does nothing here", "@MAP battle"},
    {"DBG_MODE", "N", "Passed over", "@DBG_MODE 0"},
    {"GAMECLR", "", "Marks the game as cleared (E999), stores the common data and returns to the title state", "@GAMECLR"},
    {"EXITGAME", "", "Asks the player whether to quit", "@EXITGAME"},
    {"LOAD", "[SLOT]", "0 opens the load screen; N loads slot N", "@LOAD 0"},
    {"SETNAME", "TEXT,N", "Lets the player enter name N ($N)", "@SETNAME お名前は？,0"},
    {"CONFIG", "", "Opens the configuration screen", "@CONFIG"},
    {"VIEWER", "PAGE", "Opens the gallery viewer on a page", "@VIEWER 0"},
    {"OVR", "NAME[,EFFECT]", "Shows a full-screen overlay picture (or a colour S+4 digits with alpha; OFF removes it); its layer is S18", "@OVR ovl_rain,2"},
    {"WATCH", "ON / OFF / SLOT,VAR", "Passed over", "@WATCH OFF"},
    {"OBJ_SET", "SLOT,NAME,X,Y,N", "Places an object picture (slot 0-31)", "@OBJ_SET 0,obj_star,180,120,0"},
    {"OBJ_DEL", "SLOT", "Removes an object; -1 or 255 all", "@OBJ_DEL 255"},
    {"OBJ_IN", "SLOT,A,B,C,D", "Moves an object in (kind 0)", "@OBJ_IN 0,100,0,500,0"},
    {"OBJ_OUT", "SLOT,A,B,C,D", "Moves an object out (kind 1)", "@OBJ_OUT 0,100,0,500,0"},
    {"OBJ_MOV", "SLOT,A,B,C,D", "Moves an object (kind 2)", "@OBJ_MOV 0,100,0,500,0"},
    {"ANIM", "NAME", "Plays a full-screen movie or picture sequence and waits", "@ANIM opening"},
    {"MAINTENANCE", "N", "No effect; waits for the next frame", "@MAINTENANCE 0"},
    {"BREAK", "", "Leaves the innermost choice block or loop", "@BREAK"},
    {"MAKE_MASK", "N", "Builds a pattern mask for the pattern transitions", "@MAKE_MASK 1"},
    {"TW_SET", "N", "S14: whether the message window may be hidden", "@TW_SET 1"},
    {"WEB", "ADDRESS", "Opens an http(s) address or a file of the title folder with the desktop (case kept)", "@WEB https://example.org/"},
    {"FACE", "NAME[,EFFECT]", "The face picture in the message window (a picture or a set of _sprset); no name removes it", "@FACE yuki_smile"},
    {"VSYNC", "", "Ends the script's run for this frame", "@VSYNC"},
    {"OBJ", "V,V,V[,V,V,V]", "Object registers: three to six variables or numbers", "@OBJ V1,V2,V3"},
    {"SPECIAL", "N", "A title-specific hook without effect", "@SPECIAL 0"},
    {"SCROLL", "NAME,DIRECTION,SPEED", "Scrolls a picture across the background: direction 0-3, speed 0-5", "@SCROLL bg_long,1,1"},
    {"ROLLMODE", "N,X,D", "Staff roll: N not 0 starts it with the lines centred on x X; D gives the distance between lines (a line every 10 x D / 166 frames) and, in its low byte, the lines' height (40 when that byte is 0). While it runs each text line rises as a line of the roll, BG and GRA cross-fade its background and SLEEP freezes the lines; a click speeds it up once E999 is set. ROLLMODE 0 fades it out with the music over 256 frames, then the script goes on", "@ROLLMODE 1,640,808"},
    {"GRA_ENTRY", "NAME", "Registers a gallery entry", "@GRA_ENTRY ev_01"},
    {"GAME", "", "Waits for the next frame", "@GAME"},
    {"UPDATE", "[EFFECT]", "Shows the changes made so far with a transition", "@UPDATE 2"},
    {"IN_SPR", "SLOT,A,B,C", "Moves a sprite in", "@IN_SPR 0,100,0,0"},
    {"OUT_SPR", "SLOT,A,B,C", "Moves a sprite out", "@OUT_SPR 0,100,0,0"},
    {"MOV_SPR", "SLOT,A,B,C", "Moves a sprite", "@MOV_SPR 0,100,0,0"},
    {"CLICK", "", "Waits for a click and keeps the message (as a \"=\" line)", "@CLICK"},
    {"CLS", "", "Clears the message", "@CLS"},
    {"POS_SPR", "SLOT,X,Y,N", "Places a sprite at once", "@POS_SPR 0,640,0,0"},
    {"MFADE", "MS,RULE", "A rule transition with a rule picture over MS milliseconds (skipped in skip mode)", "@MFADE 800,rule_circle"},
    {"CHAR", "SLOT,NAME,X,Y", "A free sprite (slot 0-39) centred at X", "@CHAR 0,yuki_body,320,0"},
    {"DEL_CHAR", "SLOT", "Removes a free sprite; -1 or 255 all", "@DEL_CHAR 0"},
    {"MEMCLR", "", "Makes every texture again from the pictures", "@MEMCLR"},
    {"MULTI", "NAME", "The multi-sound operation", "@MULTI chorus"},
    {"CHG_TW", "NAME,X,Y,TX,TY,TW,TH,NX,NY,COLS,ROWS", "Another picture and geometry for the message window", "@CHG_TW tw_full,0,0,80,60,1120,600,0,0,39,14"},
    {"TW_MODE", "N", "The message window's mode", "@TW_MODE 0"},
    {"TRANS_SPR", "SLOT,ALPHA", "A free sprite's opacity (0-255)", "@TRANS_SPR 0,128"},
    {"ZOOM_SPR", "SLOT,ZOOM", "A free sprite's zoom", "@ZOOM_SPR 0,150"},
    {"DICT", "N", "A title-specific hook without effect", "@DICT 0"},
    {"SAVE_THMB", "[NAME]", "The picture used as the save thumbnail; no name: the screen", "@SAVE_THMB ev_01"},
    {"LPSEFO", "MS,CHANNEL", "Fades a looping sound effect out", "@LPSEFO 1000,1"},
    {"BGZOOM", "ZOOM,MS,X,Y", "Zooms the background to ZOOM per mille around the picture point X, Y over MS milliseconds (0 ms: from the next BG on); ZOOM 0 ends the zoom", "@BGZOOM 1500,2000,640,360"},
    {"LPSEFI", "NAME,MS,CHANNEL", "Fades a looping sound effect in", "@LPSEFI rain,1000,1"},
    {"LPSEXF", "NAME,MS", "Cross-fades the looping sound effect", "@LPSEXF wind,1000"},
    {"READFLAG", "ON,FIRST,LAST", "Sets (1) or clears (0) the read flags of a range of text lines", "@READFLAG 0,0,100"},
    {"SEENFLAG", "ON,FIRST,LAST", "Sets or clears the seen flags of a range of gallery pictures", "@SEENFLAG 1,ev_01,ev_09"},
    {"SET_SPR", "X,/Y,/A, values or R", "The sprite layout tables (X positions, Y offsets, alphas); R resets them", "@SET_SPR X,320,960"},
    {"BG_ANIM", "NAME[,EFFECT]", "A background from a picture sequence (vl_jpg); !NAME plays it once", "@BG_ANIM waves,2"},
    {"BGCV", "NAME / OFF", "A looping background voice", "@BGCV crowd"},
    {"EXIT_KAISO", "", "Ends a scene replay", "@EXIT_KAISO"},
    {"CALL2", "SCRIPT[:LABEL]", "Runs a sub-script beside the main one (the second slot)", "@CALL2 clock"},
    {"MANPU", "NAME,N", "A manga symbol (from _manpu)", "@MANPU sweat,0"},
    {"SELTREE", "NAME", "Opens the choice tree screen", "@SELTREE tree"},
    {"FLAGSET", "FAMILY,FIRST,LAST,VALUE", "Fills a range of E, F, V or S variables", "@FLAGSET F,0,99,0"},
    {"FLAGSET2", "FAMILY,FIRST,V1,V2...", "Sets consecutive variables (up to 125 values)", "@FLAGSET2 V,10,1,2,3"},
    {"FULLOPEN", "", "Unlocks all gallery content", "@FULLOPEN"},
    {"OBJECT", "NAME,N", "The same as MANPU", "@OBJECT sweat,0"},
    {"TITLEMODE", "N", "Switches between the title state and play", "@TITLEMODE 1"},
    {"SYNC", "MS,KIND,...", "Schedules an action against the voice's time: T picture, B background, S sound, M music, F face, W wait", "@SYNC 1200,S,door"},
    {"SELECT", "[VAR]", "A choice: the '<' items of its block; the chosen item's lines run. When VAR holds n (not 0), item n runs at once and nothing is shown", "@SELECT V5"},
    {"CLICKMAP", "NAME", "A click map from _MAP: areas of a picture to click, as the items of its block", "@CLICKMAP town"},
    {"SWITCH", "", "A choice block without a menu: the first item whose condition holds runs", "@SWITCH"},
    {"CJMP", "[VAR]", "Runs item VAR + 1 of its block (VAR 0: the first item; S6 when not given)", "@CJMP V3"},
};

// The choice heads are told apart before the word table; they come first in the list.
constexpr const char* kHeads[] = {"SELECT", "CLICKMAP", "SWITCH", "CJMP"};

// Strips trailing spaces only, so a word padded in the compiler's table, such as "GO  ", matches
// its entry "GO". Leading spaces are kept.
std::string trimmed(const char* word) {
    std::string w = word;
    while (!w.empty() && w.back() == ' ') w.pop_back();
    return w;
}

// Linear search by exact, case-sensitive word. The first match wins, and nullptr means the word
// has no documentation.
const CommandDoc* doc_of(const std::string& word) {
    for (const CommandDoc& d : kCommandDocs)
        if (word == d.word) return &d;
    return nullptr;
}

// Puts a backslash before each '|' so the Markdown table keeps its columns, e.g. "a|b" becomes
// "a\|b". Other characters, including backticks, pass through unchanged.
std::string cell(std::string s) {
    std::string out;
    for (char c : s) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

// The command words in the order of the list: the heads, then the word table.
std::vector<std::string> command_words() {
    // The heads come first, then every non-null row of the compiler's table in index order. This
    // order, not the order of kCommandDocs, is the order of the printed table, so an entry of
    // kCommandDocs whose word is not in this list never appears.
    std::vector<std::string> words(std::begin(kHeads), std::end(kHeads));
    for (int i = 0; i < vela::kCommandWordCount; i++) {
        const vela::CommandWordRow r = vela::command_word_row(i);
        if (r.word != nullptr) words.push_back(trimmed(r.word));
    }
    return words;
}

}  // namespace

// Each word gets exactly one row. A word without documentation still gets a row, with its effect
// shown as "(not described yet)".
std::string manual_commands_section() {
    std::string t =
        "| Command | Arguments | What it does | Example |\n"
        "|---|---|---|---|\n";
    for (const std::string& w : command_words()) {
        const CommandDoc* d = doc_of(w);
        if (d == nullptr) {
            t += "| `" + w + "` | | (not described yet) | |\n";
            continue;
        }
        // The example is always wrapped in backticks. An empty arguments string leaves its cell
        // blank instead of printing an empty code span.
        t += "| `" + w + "` | " + (*d->arguments ? "`" + cell(d->arguments) + "`" : std::string()) +
             " | " + cell(d->effect) + " | `" + cell(d->example) + "` |\n";
    }
    return t;
}

std::string manual_config_section() {
    std::string t;
    std::string section;
    // A heading is opened whenever a field's section differs from the previous field's, so the
    // fields of one section must come together in config_field_docs; a section that came back
    // later would get a second heading. Every heading but the first is preceded by a blank line.
    for (const ConfigFieldDoc& f : config_field_docs()) {
        if (f.section != section) {
            section = f.section;
            t += (t.empty() ? "" : "\n") + std::string("#### ") + section +
                 "\n\n| Field | Stored as | Meaning | Sensible values |\n|---|---|---|---|\n";
        }
        // Indexed fields show "[i]" after the name. An empty meaning prints "(not described yet)",
        // and undescribed_config_fields reports such fields by name.
        t += "| `" + f.name + (f.indexed ? "[i]" : "") + "` | " + cell(f.type) + " | " +
             cell(f.meaning.empty() ? "(not described yet)" : f.meaning) + " | " + cell(f.range) + " |\n";
    }
    return t;
}

std::vector<std::string> undescribed_commands() {
    std::vector<std::string> missing;
    // Uses the same test as the table's placeholder rows, in command_words order.
    for (const std::string& w : command_words())
        if (doc_of(w) == nullptr) missing.push_back(w);
    return missing;
}

std::vector<std::string> undescribed_config_fields() {
    std::vector<std::string> missing;
    // Lists only the names, without "[i]", in config_field_docs order.
    for (const ConfigFieldDoc& f : config_field_docs())
        if (f.meaning.empty()) missing.push_back(f.name);
    return missing;
}

}  // namespace velatool

int run_manual_command(int argc, char** argv) {
    // Exactly one argument selects the table; none, or more than one, prints the usage and returns
    // 2.
    const std::string what = argc == 1 ? argv[0] : "";
    if (what == "commands") {
        std::cout << velatool::manual_commands_section();
    } else if (what == "config") {
        std::cout << velatool::manual_config_section();
    } else {
        std::cerr << "usage: velatool manual commands|config\n";
        return 2;
    }
    // The table has already been written when this runs. The result is 1 when writing to stdout
    // failed, otherwise 0.
    return std::cout.fail() ? 1 : 0;
}
