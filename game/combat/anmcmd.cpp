#include "combat/anmcmd.h"

#include <cstdio>
#include <cstring>

#include "collis/msc.h"
#include "flow/gamefile.h"
#include "plt/fileio.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"

namespace {

u32 word(const void* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
void setWord(void* p, u32 v) { std::memcpy(p, &v, 4); }

CaseNode* caseNodeOf(const HeaderCase* c) {
    return c ? reinterpret_cast<CaseNode*>(reinterpret_cast<u8*>(const_cast<HeaderCase*>(c)) - sizeof(memNode))
             : nullptr;
}

// Copies count 32-byte records into nodes of the pool; a full pool drops the rest.
u32* loadRecords(memListBuffer& pool, u32 count, unsigned int* recs) {
    u8* p = reinterpret_cast<u8*>(recs);
    for (u32 i = 0; i < count; i++, p += 32) {
        memNode* n = pool.allocate();
        if (!n) continue;
        std::memcpy(reinterpret_cast<u8*>(n) + sizeof(memNode), p, 32);
    }
    return reinterpret_cast<u32*>(p);
}

// ---- the checks of a file's records ----

constexpr u32 kMaxAnimation = 1000;  // animation numbers 0 to 1000
constexpr u32 kMaxAnimSpeed = 60;    // frames per second

// Whether a case runs the header it names at once, inside the running
// header's own pass (a header that comes back to itself that way recurses
// without end): the attack list and the key tests (command cases 0 to 3) run
// it whatever it plays, and a case that switches to a header playing no
// animation runs that header's cases as it enters it (the main header is no
// switch: it ends the header). Key cases never switch; the others switch
// for the next frame.
bool runsNextHeaderAtOnce(const u8* rec, const u8* headers, u32 h) {
    const u32 type = rec[0] & HeaderCase::kTypeMask, next = word(rec + 4);
    if (type == kCaseCommand && static_cast<u16>(rec[8] | rec[9] << 8) <= 3) return true;
    return type != kCaseKey && next != 0 && next < h && word(headers + 32 * next) == 0;
}

// True, with the reason in `why`, when a file's c case and h header records
// are refused: links outside the records, headers out of their ranges, and
// headers that run themselves again at once.
bool chaRecordsFault(const u8* cases, u32 c, const u8* headers, u32 h, char* why, unsigned room) {
    for (u32 i = 0; i < h; i++) {
        const u8* r = headers + 32 * i;
        const u32 anim = word(r), first = word(r + 4);
        const u16 reaction = static_cast<u16>(r[20] | r[21] << 8);
        if (first >= c && first != 0) {
            std::snprintf(why, room, "header %u starts at case %u of its %u", i, first, c);
            return true;
        }
        if (anim > kMaxAnimation || reaction > kMaxAnimation) {
            std::snprintf(why, room, "header %u plays animation %u (max is %u)", i, anim > kMaxAnimation ? anim : reaction,
                          kMaxAnimation);
            return true;
        }
        if (r[16] > kMaxAnimSpeed) {
            std::snprintf(why, room, "header %u plays at %u frames a second (max is %u)", i, r[16], kMaxAnimSpeed);
            return true;
        }
    }
    for (u32 i = 0; i < c; i++)
        if (word(cases + 32 * i + 4) >= h) {
            std::snprintf(why, room, "case %u goes on to header %u of its %u", i, word(cases + 32 * i + 4), h);
            return true;
        }
    // The headers each header runs at once, followed depth first; a header met
    // again while it is still being followed is a loop. (At most 250 headers
    // are kept, and a chain is walked over the kept cases only.)
    const u32 kept = h < u32{HeaderData::kMaxHeaders} ? h : u32{HeaderData::kMaxHeaders};
    const u32 keptCases = c < u32{CaseData::kMaxCases} ? c : u32{CaseData::kMaxCases};
    u8 state[HeaderData::kMaxHeaders] = {};  // 0 not met, 1 being followed, 2 done
    struct Step {
        u32 header, nextCase;
    } stack[HeaderData::kMaxHeaders];
    for (u32 root = 0; root < kept; root++) {
        if (state[root]) continue;
        u32 depth = 0;
        stack[depth++] = {root, word(headers + 32 * root + 4)};
        state[root] = 1;
        while (depth) {
            Step& s = stack[depth - 1];
            const u32 first = word(headers + 32 * s.header + 4);
            constexpr u32 kNone = HeaderData::kMaxHeaders;
            u32 next = kNone;
            while (first != 0 && s.nextCase < keptCases && next == kNone) {
                const u8* rec = cases + 32 * s.nextCase;
                const bool last = rec[3] != 0;
                if (runsNextHeaderAtOnce(rec, headers, h) && word(rec + 4) < kept) next = word(rec + 4);
                s.nextCase = last ? keptCases : s.nextCase + 1;
            }
            if (next == kNone) {
                state[s.header] = 2;
                depth--;
            } else if (state[next] == 1) {
                if (next == s.header)
                    std::snprintf(why, room, "header %u runs itself at once (a loop)", next);
                else
                    std::snprintf(why, room, "header %u runs header %u at once, which leads back to header %u (a loop)",
                                  s.header, next, s.header);
                return true;
            } else if (state[next] == 0) {
                state[next] = 1;
                stack[depth++] = {next, word(headers + 32 * next + 4)};
            }
        }
    }
    return false;
}

// A name that stays a plain file in the host's game folder.
bool plainName(const char* n) {
    if (!*n || std::strstr(n, "..")) return false;
    for (const char* c = n; *c; c++)
        if (*c == '/' || *c == '\\' || *c == ':') return false;
    return true;
}

}  // namespace

// ---- records ----------------------------------------------------------------------------

HeaderCase* HeaderCase::next() const {
    CaseNode* n = reinterpret_cast<CaseNode*>(caseNodeOf(this)->node.next);
    return n ? &n->rec : nullptr;
}

Header* HeaderCase::getNextHeader() const { return nextHeader ? &nextHeader->rec : nullptr; }

bool HeaderCase::init() {
    typeBits = static_cast<u8>((typeBits & kProcessed) | kCaseHit);
    minFrame = 0;
    maxFrame = 0;
    lastCase = 0;
    nextHeader = nullptr;
    return true;
}

u32 HitCase::flags() const { return word(body + 4); }
u16 AiCase::command() const { return static_cast<u16>(body[0] | body[1] << 8); }
u16 AiCase::range() const { return static_cast<u16>(body[2] | body[3] << 8); }
u32 AiCase::data(unsigned i) const { return i < 5 ? word(body + 4 + 4 * i) : 0; }
u16 CommandCase::code() const { return static_cast<u16>(body[0] | body[1] << 8); }
u32 CommandCase::data(unsigned i) const { return i < 5 ? word(body + 4 + 4 * i) : 0; }

HeaderCase* Header::getFirstCase() const { return firstCase ? &firstCase->rec : nullptr; }

bool Header::init() {
    animIdx = 0;
    firstCase = nullptr;
    return true;
}

HeaderCase* Header::findHitCase(unsigned int frame) const {
    HeaderCase* best = nullptr;
    for (HeaderCase* c = getFirstCase(); c; c = c->next()) {
        if (c->type() == kCaseHit && c->maxFrame >= frame && (!best || c->minFrame < best->minFrame)) best = c;
        if (c->lastCase) break;
    }
    return best;
}

bool CharacterInfo::init() {
    std::memset(this, 0, sizeof *this);
    return true;
}

// ---- pools ------------------------------------------------------------------------------

bool CaseData::init() {
    count = 0;
    records = nullptr;
    pool.init(sizeof(CaseNode), kMaxCases, nullptr);
    return true;
}

u32* CaseData::load(unsigned int* recs) { return loadRecords(pool, count, recs); }

HeaderCase* CaseData::getCase(unsigned index) const {
    CaseNode* n = reinterpret_cast<CaseNode*>(pool.usedList.getNth(index));
    return n ? &n->rec : nullptr;
}

bool HeaderData::init() {
    count = 0;
    records = nullptr;
    pool.init(sizeof(HeaderNode), kMaxHeaders, nullptr);
    return true;
}

u32* HeaderData::load(unsigned int* recs) { return loadRecords(pool, count, recs); }

Header* HeaderData::getHeaderNode(unsigned short index) const {
    if (index >= count) return nullptr;
    HeaderNode* n = reinterpret_cast<HeaderNode*>(pool.usedList.getNth(index));
    return n ? &n->rec : nullptr;
}

// ---- CharacterData --------------------------------------------------------------------

bool CharacterData::init() {
    std::memset(name, 0, sizeof name);
    info.init();
    image = nullptr;
    cases.init();
    headers.init();
    return true;
}

int CharacterData::load(const char* n) {
    if (!n) return 0;
    std::memset(name, 0, sizeof name);
    std::memcpy(name, n, strnlen(n, 8));
    char path[256];
    std::snprintf(path, sizeof path, "game\\%s.cha", n);
    unsigned size = 0;
    u8* file = static_cast<u8*>(msc_loadFile(path, &size));
    image = file;
    // The counts are checked against the file's size: records past its end
    // would be read from whatever follows it in level memory.
    if (size < kFileHead + kInfoSize) sysStatus::Error("CharacterData::load - %s is too short (%u bytes)", path, size);
    const u32 c = word(file), h = word(file + 4);
    const unsigned long long need = kFileHead + 32ull * (static_cast<unsigned long long>(c) + h) + kInfoSize;
    if (size < need)
        sysStatus::Error("CharacterData::load - %s holds %u bytes, its %u cases and %u headers need %llu", path, size, c,
                         h, need);
    // The links and the headers' numbers are checked before they are used: a
    // link outside the records, an animation past the last one, or a header
    // that runs itself again at once would crash or recurse without end.
    char why[128];
    if (chaRecordsFault(file + kFileHead, c, file + kFileHead + 32 * c, h, why, sizeof why))
        sysStatus::Error("CharacterData::load - %s%s is refused: %s", gameHostFileSize(path) > 0 ? "host0:" : "", path,
                         why);
    cases.count = c;
    headers.count = h;
    cases.records = reinterpret_cast<u32*>(file + kFileHead);
    headers.records = cases.load(cases.records);
    const u32* end = headers.load(headers.records);
    std::memcpy(&info, end, kInfoSize);
    resolveHeaderCases();
    resolveNextHeaders();
    return 1;
}

bool CharacterData::resolveHeaderCases() {
    for (memNode* n = headers.pool.usedList.head; n; n = n->next) {
        Header& h = reinterpret_cast<HeaderNode*>(n)->rec;
        const u32 idx = word(&h.firstCase);
        h.firstCase = idx == 0 ? nullptr : reinterpret_cast<CaseNode*>(cases.pool.usedList.getNth(idx));
    }
    return true;
}

bool CharacterData::resolveNextHeaders() {
    for (memNode* n = cases.pool.usedList.head; n; n = n->next) {
        HeaderCase& c = reinterpret_cast<CaseNode*>(n)->rec;
        c.nextHeader = reinterpret_cast<HeaderNode*>(headers.pool.usedList.getNth(word(&c.nextHeader)));
    }
    return true;
}

namespace {

// A save the host did not take whole ends the program with a failure that
// names the file (the edits it should have kept are not on the host).
[[noreturn]] void saveFailed(const char* path) {
    Printf("ERROR! save: file write error!\n");
    char line[300];
    std::snprintf(line, sizeof line, "could not write %s", path);
    sysStopFailing(1, line);
}

}  // namespace

int CharacterData::save(const char* n) {
    if (!n) return 0;
    // The name becomes a path on the development host: it must stay a
    // plain file name in the game folder.
    if (!plainName(n)) {
        Printf("CharacterData::save - refused name %s\n", n);
        return 0;
    }
    char path[256];
    if (std::snprintf(path, sizeof path, "host0:game\\%s.cha", n) >= static_cast<int>(sizeof path)) {
        Printf("CharacterData::save - name too long\n");
        return 0;
    }
    // Written over the host's copy, which must be there: the file is opened
    // write-only, not made or cut (a shorter file leaves the old tail, which
    // the loader does not read).
    const int fd = pltOpen(path, PLT_O_WRONLY);
    if (fd < 0) saveFailed(path);
    bool ok = true;
    auto put = [&](const void* p, int size) { ok = ok && pltWrite(fd, p, size) == size; };
    u32 head[8] = {cases.count, headers.count, 0, 0, 0, 0, 0, 0};
    put(head, sizeof head);
    for (memNode* m = cases.pool.usedList.head; m; m = m->next) {
        HeaderCase r = reinterpret_cast<CaseNode*>(m)->rec;
        r.setProcessed(false);
        const memNode* target = r.nextHeader ? &r.nextHeader->node : nullptr;
        setWord(&r.nextHeader, target ? headers.pool.usedList.getIdx(const_cast<memNode*>(target)) : 0);
        put(&r, 32);
    }
    for (memNode* m = headers.pool.usedList.head; m; m = m->next) {
        Header r = reinterpret_cast<HeaderNode*>(m)->rec;
        const memNode* target = r.firstCase ? &r.firstCase->node : nullptr;
        setWord(&r.firstCase, target ? cases.pool.usedList.getIdx(const_cast<memNode*>(target)) : 0);
        put(&r, 32);
    }
    put(&info, kInfoSize);
    pltClose(fd);
    if (!ok) saveFailed(path);
    return 1;
}

// ---- dumps ------------------------------------------------------------------------------

void temp_printCases(CaseData* cd) {
    if (!cd) return;
    u32 i = 0;
    for (memNode* n = cd->pool.usedList.head; n && i < cd->count; n = n->next, i++) {
        const HeaderCase& c = reinterpret_cast<CaseNode*>(n)->rec;
        Printf("type: %d min frame: %d max frame: %d\n", c.type(), c.minFrame, c.maxFrame);
    }
}

// Every header is printed (the dump once began past the pool's end and
// printed nothing).
void temp_printHeaders(HeaderData* hd) {
    if (!hd) return;
    for (memNode* n = hd->pool.usedList.head; n; n = n->next) {
        const Header& h = reinterpret_cast<HeaderNode*>(n)->rec;
        Printf("anim idx: %d case addr: %d\n", static_cast<int>(h.animIdx),
               static_cast<int>(reinterpret_cast<uintptr_t>(h.firstCase)));
    }
}
