/*
 * Maps each command opcode from 16 to 116 to its word and operand kinds, and decodes a command
 * payload into a flat list of integers by those kinds. kTable is indexed by opcode minus 16, which
 * a compile-time check enforces, and command_info and command_word look rows up there.
 * decode_operands walks the row's kind string and hands each character to a Reader. The Reader
 * reads little-endian values from the payload, checks the bytes left before each read, and appends
 * the values to the DecodedOperands output. Decoding stops at the first operand the payload cannot
 * hold, leaving complete false and end where reading stopped.
 */
#include "script/command_table.h"

#include "script/script_vars.h"

namespace vela {

namespace {

// Index: opcode - 16. Where two words share an opcode (BG and GRA, CLRS and CLRB, END and RETURN,
// MANPU and OBJECT) the row shows the first one the listing uses.
constexpr CommandInfo kTable[kLastOpcode - kFirstOpcode + 1] = {
    {16, "BG", "es"},          {17, "BGKEEP", "es"},      {18, "SPR", "eS"},
    {19, "CLRS", "e"},         {20, "CV", "s"},           {21, "SE", "s"},
    {22, "SELOOP", "sb"},      {23, "SEOFF", "b"},        {24, "XFADE", ""},
    {25, "MUSIC", "w"},        {26, "JMP", "ks"},         {27, "CALL", "s"},
    {28, "GO", "s"},           {29, "IF", "x"},           {30, "ELSE", ""},
    {31, "RETURN", ""},        {32, "STOP", ""},          {33, "SELECT", "vc"},
    {34, "CLICKMAP", "sc"},    {35, "SHAKE", "bww"},      {36, "WIN_OPEN", "w"},
    {37, "WIN_CLOSE", "w"},    {38, "SLEEP", "w"},        {39, "UNTIL", "b"},
    {40, "GAMEINIT", ""},      {41, "LOOP", "x"},         {42, "SWITCH", "c"},
    {43, "BRING", "B"},        {44, "TITLE", "s"},        {45, "SAVECTRL", "b"},
    {46, "MASK", "s"},         {47, "MAP", "s"},          {48, "DBG_MODE", "b"},
    {49, "GAMECLR", ""},       {50, "EXITGAME", ""},      {51, "LOAD", "b"},
    {52, "CJMP", "vc"},        {53, "SETNAME", "sb"},     {54, "CONFIG", ""},
    {55, "VIEWER", "b"},       {56, "OVR", "es"},         {57, "WATCH", "W"},
    {58, nullptr, ""},         {59, "OBJ_SET", "bswwb"},  {60, "OBJ_DEL", "b"},
    {61, "OBJ_IN", "kbwwww"},  {62, nullptr, ""},         {63, nullptr, ""},
    {64, nullptr, ""},         {65, "ANIM", "s"},         {66, "MAINTENANCE", "b"},
    {67, "BREAK", ""},         {68, "MAKE_MASK", "b"},    {69, "TW_SET", "b"},
    {70, "WEB", "s"},          {71, "FACE", "bs"},        {72, "VSYNC", ""},
    {73, "OBJ", "O"},          {74, "SPECIAL", "b"},      {75, "SCROLL", "sbb"},
    {76, "ROLLMODE", "bwwb"},  {77, "GRA_ENTRY", "s"},    {78, "GAME", ""},
    {79, "UPDATE", "e"},       {80, "IN_SPR", "bwww"},    {81, "OUT_SPR", "bwww"},
    {82, "MOV_SPR", "bwww"},   {83, "CLICK", ""},         {84, "CLS", ""},
    {85, "POS_SPR", "bwww"},   {86, "MFADE", "ws"},       {87, "CHAR", "bsww"},
    {88, "DEL_CHAR", "b"},     {89, "MEMCLR", ""},        {90, "MULTI", "s"},
    {91, "CHG_TW", "swwwwwwwwww"},                        {92, "TW_MODE", "b"},
    {93, "TRANS_SPR", "bb"},   {94, "ZOOM_SPR", "bww"},   {95, "DICT", "w"},
    {96, "SAVE_THMB", "s"},    {97, "LPSEFO", "wb"},      {98, nullptr, ""},
    {99, "BGZOOM", "wwww"},    {100, "LPSEFI", "swb"},    {101, "LPSEXF", "sw"},
    {102, "READFLAG", "bdd"},  {103, "SEENFLAG", "bss"},  {104, "SET_SPR", "T"},
    {105, "BG_ANIM", "seb"},   {106, "BGCV", "s"},        {107, "EXIT_KAISO", ""},
    {108, "CALL2", "s"},       {109, "MANPU", "sb"},      {110, "SELTREE", "s"},
    {111, "FLAGSET", "fuuu"},  {112, "FLAGSET2", "F"},    {113, "FULLOPEN", ""},
    {114, nullptr, ""},        {115, "TITLEMODE", "b"},   {116, "SYNC", "Y"},
};

// Checks that every row's opcode equals 16 plus its index, so a missing or extra row fails the
// build through the static_assert.
constexpr bool table_in_order() {
    for (size_t i = 0; i < sizeof kTable / sizeof kTable[0]; i++)
        if (kTable[i].opcode != kFirstOpcode + i) return false;
    return true;
}
static_assert(table_in_order());

// Bounded little-endian reads of one payload.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    // Destination of put; its count also limits how many values one payload can yield.
    DecodedOperands* out;

    // Appending fails once 300 values are stored, which ends the decode as incomplete.
    bool put(int32_t v) {
        if (out->count >= DecodedOperands::kCapacity) return false;
        out->value[out->count++] = v;
        return true;
    }
    bool u8(int32_t* v) {
        // Each read checks the bytes left before touching data.
        if (size - pos < 1) return false;
        *v = data[pos++];
        return true;
    }
    bool u16(int32_t* v) {
        if (size - pos < 2) return false;
        *v = static_cast<int32_t>(data[pos] | data[pos + 1] << 8);
        pos += 2;
        return true;
    }
    bool i16(int32_t* v) {
        if (!u16(v)) return false;
        *v = static_cast<int16_t>(*v);
        return true;
    }
    bool i32(int32_t* v) {
        if (size - pos < 4) return false;
        *v = static_cast<int32_t>(static_cast<uint32_t>(data[pos]) |
                                  static_cast<uint32_t>(data[pos + 1]) << 8 |
                                  static_cast<uint32_t>(data[pos + 2]) << 16 |
                                  static_cast<uint32_t>(data[pos + 3]) << 24);
        pos += 4;
        return true;
    }

    // One operand of a plain kind; false when the payload ended first.
    bool simple(char kind) {
        int32_t v = 0;
        // Byte, signed 16-bit, unsigned 16-bit and 32-bit kinds each yield one value; an unknown
        // kind reads nothing and succeeds.
        switch (kind) {
            case 'b':
            case 'e':
            case 'k':
            case 'f': return u8(&v) && put(v);
            case 'w':
            case 's': return i16(&v) && put(v);
            case 'u':
            case 'v': return u16(&v) && put(v);
            case 'd': return i32(&v) && put(v);
            case 'x': {
                // Stores the offset where the expression starts, and expression_length moves past
                // it; its items are not decoded here.
                if (!put(static_cast<int32_t>(pos))) return false;
                pos += expression_length(data, size, pos);
                return true;
            }
            default: return true;
        }
    }
    // A byte count followed by count operands of one kind.
    bool counted(char kind, int32_t count) {
        // Stops at the first operand that does not fit.
        for (int32_t k = 0; k < count; k++)
            if (!simple(kind)) return false;
        return true;
    }

    bool operand(char kind) {
        int32_t n = 0;
        int32_t v = 0;
        switch (kind) {
            case 'c':
                // A choice list holds count + 1 offsets. Count 2 gives the values 2, o1, o2, o3,
                // the last pointing at the close record.
                return u8(&n) && put(n) && counted('u', n + 1);
            case 'S':
                return u8(&n) && put(n) && counted('s', n);
            case 'B':
                // The speed byte comes first, then the count and that many bytes.
                return simple('b') && u8(&n) && put(n) && counted('b', n);
            case 'W':
                if (!u8(&v) || !put(v)) return false;
                // 254 and 255 end the operand; any other byte is followed by a var.
                return v == 254 || v == 255 || simple('v');
            case 'O':
                return u8(&n) && put(n) && counted('v', n);
            case 'T':
                if (!u8(&v) || !put(v)) return false;
                // Table 3 has no count or values.
                if (v == 3) return true;
                return u8(&n) && put(n) && counted('w', n);
            case 'F':
                // Family byte, count, a uint16 first value, then count int16 values.
                return simple('f') && u8(&n) && put(n) && simple('u') && counted('w', n);
            case 'Y': {
                if (!simple('u') || !u8(&v) || !put(v)) return false;
                // Extra operands by kind, indexed 0 to 6. Kinds 0 and 6, and anything above 6, add
                // nothing.
                static const char* const kKinds[] = {"", "suu", "su", "s", "su", "s", ""};
                if (v > 6) return true;
                for (const char* k = kKinds[v]; *k != '\0'; k++)
                    if (!simple(*k)) return false;
                return true;
            }
            default: return simple(kind);
        }
    }
};

}  // namespace

const CommandInfo* command_info(uint8_t opcode) {
    if (opcode < kFirstOpcode || opcode > kLastOpcode) return nullptr;
    const CommandInfo& c = kTable[opcode - kFirstOpcode];
    // Rows for opcodes without a command hold a null word and are reported as nullptr.
    return c.word != nullptr ? &c : nullptr;
}

const char* command_word(uint8_t opcode, const uint8_t* payload, size_t size) {
    const CommandInfo* c = command_info(opcode);
    if (c == nullptr) return nullptr;
    // A JMP payload starting with 1 is CHAIN. An OBJ_IN payload gives OBJ_OUT with 1, OBJ_MOV with
    // 2 and OBJ_IN otherwise. An empty payload keeps the table word.
    if (opcode == 26 && size > 0 && payload[0] == 1) return "CHAIN";
    if (opcode == 61 && size > 0) return payload[0] == 1 ? "OBJ_OUT" : payload[0] == 2 ? "OBJ_MOV" : "OBJ_IN";
    return c->word;
}

void decode_operands(const CommandInfo& info, const uint8_t* payload, size_t size,
                     DecodedOperands* out) {
    out->count = 0;
    out->complete = true;
    // A null payload is read as empty, so the first operand fails and complete becomes false,
    // unless the row has no operands.
    Reader r{payload, payload != nullptr ? size : 0, 0, out};
    for (const char* k = info.operands; *k != '\0'; k++) {
        if (!r.operand(*k)) {
            out->complete = false;
            break;
        }
    }
    // end lies after the last byte read, also when decoding stopped early.
    out->end = r.pos;
}

}  // namespace vela
