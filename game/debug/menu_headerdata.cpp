// "Edit Header Data": the current header's fields edited in place, new and
// deleted headers, and the sound and force-feedback slots of the preview.
#include "debug/menu_headerdata.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "collis/mscai.h"
#include "combat/anmcmd.h"
#include "debug/menu1.h"
#include "debug/menu_header.h"
#include "debug/menu_named.h"
#include "pad/ffevents.h"
#include "pad/pad.h"
#include "sound/sound.h"

namespace {

// Shows the fields of the current header and lets them be tried out with sounds and force
// feedback. menu_headerDataMenu unpacks the header into page words, the items edit those, and the
// parser packs them back. The sound and force-feedback slots live only in the page words and are
// not stored in the header; previewAnimSound and previewForceFeedbackEvent fire those whose frame
// equals fEditState.previewFrame. Adding or deleting a header first points fEditState at another
// header and then closes the page for a rebuild.
bool pressed(u32 mask) { return mscai_isButtonPressed(0, mask, false); }

// The page's data words.
enum : unsigned {
    // Words 0 to 7 have the same order as the values array in menu_headerDataMenu and the out
    // array in its parser; a change here must be made in both.
    kWordAnim = 0,
    kWordSpeed,
    kWordLookAt,
    kWordLookOffset,
    kWordCameraFreeze,
    kWordReaction,
    kWordNoBounce,
    kWordNoStick,
    // Slot i has its id in word 8 + 2i and its frame in word 9 + 2i, so slot 3 ends at word 15,
    // just before the force-feedback slots.
    kWordSfxSlots = 8,   // id, frame for each of the four
    kWordFfSlots = 16,   // event, frame for each of the five
    // Number of the first line of a slot group, which cursorSlot subtracts from the cursor.
    kWordFirstFfLine = 29,
    kWordSfxHandle = 30,
    kWordFirstSfxLine = 31,
};
enum { kSfxSlots = 4, kFfSlots = 5, kNoSound = -3, kEmptySlot = -1 };
// An id with its upper 16 bits all set is a streamed sound.
constexpr u32 kStreamHalf = 0xFFFF0000u;
constexpr u32 kStopSoundAnyId = 99999;

constexpr MenuNamedValue kLookAtModes[] = {{"facing", 0}, {"lock", 4}, {"tgt lock", 5}, {"pad", 6}, {"tgt obj", 7}};

// The word at byte 16 of a header: speed, look-at mode and the flags.
u32 flagsWord(const Header* h) { return h->animSpeed | h->lookAtMode << 8 | static_cast<u32>(h->flags) << 16; }

// The slot number written after `prefix` in an item's label.
unsigned slotOfLabel(const _MenuBaseItem* item, const char* prefix) {
    const size_t n = std::strlen(prefix);
    const char* l = item->getLabel();
    // The conversion stops at the first character after the digits, so "sfx slot 2 snd" gives 2. A
    // label with another prefix gives 0.
    return std::strncmp(l, prefix, n) == 0 ? static_cast<unsigned>(std::atoi(l + n)) : 0;
}

const ForceFeedbackEvent* eventOf(s64 index) {
    // The count is made signed for the comparison, and a negative index is refused before the
    // table is touched.
    return index >= 0 && index < static_cast<s64>(g_nNumForceFeedbackEvents) ? &g_ForceFeedbackEvents[index]
                                                                             : nullptr;
}

// Slot i whose line the cursor is on, counted from the page's first line of
// those slots; -1 when the cursor is elsewhere.
int cursorSlot(_Menu* page, unsigned firstLineWord, int slots) {
    if (!fCurrMenuWindow) return -1;
    // Each slot has two lines, first the id or event and then the frame, and only the first one
    // counts as the slot. With the first line at 12, cursor 16 gives 4 and so slot 2; cursor 17 is
    // a frame line and gives -1.
    const s64 pos = fCurrMenuWindow->cursor - page->getData(firstLineWord);
    return pos >= 0 && pos % 2 == 0 && pos < 2 * slots ? static_cast<int>(pos / 2) : -1;
}

void closeForRebuild() {
    // Requested before the close, so that the close can act on it.
    menu_windowSetRefresh(1);
    menu_windowCloseCurrent();
}

}  // namespace

HeaderDataFields menu_readHeaderData(const Header* h) {
    // The low byte is the speed, the next one the look-at mode, and the upper half the flags: nine
    // bits of look offset, then camera freeze, with no bounce and no stick at bits 28 and 29. For
    // flags 0x125A the offset is 90, camera freeze and no bounce are 1 and no stick is 0.
    const u32 w = flagsWord(h);
    return {h->animIdx, w & 0xff, (w >> 8) & 0xff, (w >> 16) & 0x1ff, (w >> 25) & 1, h->reactionAnim,
            (w >> 28) & 1, (w >> 29) & 1};
}

void menu_writeHeaderData(Header* h, const HeaderDataFields& f) {
    h->animIdx = f.animIdx;
    h->animSpeed = static_cast<u8>(f.speed);
    h->lookAtMode = static_cast<u8>(f.lookAt);
    // Changed field by field on a copy of the old value, so flag bits without a field here keep
    // their state.
    u16 flags = h->flags;
    // Masked on the way in, so that an offset too large cannot spill into the flags beside it.
    flags = static_cast<u16>((flags & ~Header::kLookOffsetMask) | (f.lookOffset & Header::kLookOffsetMask));
    flags = static_cast<u16>((flags & ~Header::kCameraFreeze) | ((f.cameraFreeze & 1) ? Header::kCameraFreeze : 0));
    flags = static_cast<u16>((flags & ~Header::kNoBounce) | ((f.noBounce & 1) ? Header::kNoBounce : 0));
    flags = static_cast<u16>((flags & ~Header::kNoStick) | ((f.noStick & 1) ? Header::kNoStick : 0));
    h->flags = flags;
    h->reactionAnim = static_cast<u16>(f.reactionAnim);
}

bool menu_headerDataMenu(_Menu* page) {
    Header* h = fEditState.currHeader;
    if (!h) return false;
    menu_stopPreview();
    // Forgets the frames fired last, so the new page's slots start afresh.
    menu_resetPreviewSlots();
    page->begin("Edit Header Data", menu_headerDataMenuCleanup);
    page->addHeaderItem("");
    page->setParser(menu_headerDataMenuParser);
    // The name is edited in the header itself, so it has no page word and the parser does not
    // handle it.
    page->addStringItem("name", h->name);
    const HeaderDataFields f = menu_readHeaderData(h);
    const u32 values[] = {f.animIdx,      f.speed,        f.lookAt,   f.lookOffset,
                          f.cameraFreeze, f.reactionAnim, f.noBounce, f.noStick};
    for (unsigned i = 0; i < 8; i++) page->setData(kWordAnim + i, values[i]);
    page->addNumberItem("anim idx", page->dataWord(kWordAnim), 0, 1000);
    page->addNumberItem("anim speed", page->dataWord(kWordSpeed), 0, 60);
    page->addActionItem("play anim", menu_playHeaderAnim, menu_playHeaderAnimEdit, nullptr,
                        menu_playHeaderAnimDisplay);
    menu_addNamedList(page, "look at", page->dataWord(kWordLookAt), kLookAtModes);
    page->addNumberItem("look offset", page->dataWord(kWordLookOffset), 0, 359);
    page->addButtonItem("camera freeze", page->dataWord(kWordCameraFreeze));
    page->addNumberItem("reaction anim", page->dataWord(kWordReaction), 0, 1000);
    page->addButtonItem("no bounce", page->dataWord(kWordNoBounce));
    page->addButtonItem("no stick", page->dataWord(kWordNoStick));

    page->setData(kWordSfxHandle, kNoSound);
    // Taken before the first slot line is added, so the count is that line's number. Lines
    // inserted above move it along.
    page->setData(kWordFirstSfxLine, page->getItemCnt());
    char label[kMenuLabelSize];
    for (unsigned i = 0; i < kSfxSlots; i++) {
        page->setData(kWordSfxSlots + 2 * i, 0);
        // A frame of -1 keeps the slot silent until another one is set.
        page->setData(kWordSfxSlots + 2 * i + 1, kEmptySlot);
        std::snprintf(label, sizeof label, "sfx slot %i snd", i);
        // The upper limit covers the whole 32-bit range, because streamed ids start at 0xFFFF0000.
        page->addNumberItem(label, page->dataWord(kWordSfxSlots + 2 * i), 0, 4294967295LL, nullptr, nullptr,
                            menu_sfxSlotSndDisplay);
        std::snprintf(label, sizeof label, "sfx slot %i frame", i);
        page->addNumberItem(label, page->dataWord(kWordSfxSlots + 2 * i + 1), -1, 1000);
    }
    page->setData(kWordFirstFfLine, page->getItemCnt());
    for (unsigned i = 0; i < kFfSlots; i++) {
        page->setData(kWordFfSlots + 2 * i, 0);
        page->setData(kWordFfSlots + 2 * i + 1, kEmptySlot);
        std::snprintf(label, sizeof label, "force fdbk %i event", i);
        // Event numbers are table indexes, so the last valid one is the count less one.
        page->addNumberItem(label, page->dataWord(kWordFfSlots + 2 * i), 0,
                            static_cast<s64>(g_nNumForceFeedbackEvents) - 1, nullptr, nullptr,
                            menu_forceFeedbackDisplay);
        std::snprintf(label, sizeof label, "force fdbk %i frame", i);
        page->addNumberItem(label, page->dataWord(kWordFfSlots + 2 * i + 1), -1, 4000);
    }
    page->addActionItem("add header", menu_addHeader);
    page->addActionItem("delete header", menu_deleteHeader);
    page->end();
    return true;
}

bool menu_headerDataMenuParser(_Menu* page) {
    Header* h = fEditState.currHeader;
    // An action that rebuilt "Edit Header" has closed this page already.
    if (!h || page != menu_getCurrentMenu()) return false;
    HeaderDataFields f;
    u32* out[] = {&f.animIdx,      &f.speed,        &f.lookAt,   &f.lookOffset,
                  &f.cameraFreeze, &f.reactionAnim, &f.noBounce, &f.noStick};
    for (unsigned i = 0; i < 8; i++) *out[i] = static_cast<u32>(page->getData(kWordAnim + i));
    menu_writeHeaderData(h, f);

    const int sfx = cursorSlot(page, kWordFirstSfxLine, kSfxSlots);
    if (sfx >= 0) {
        // Points into the page, so a switched id stays in the slot, and it is the one played if
        // both keys are pressed together.
        s64* id = page->dataWord(kWordSfxSlots + 2 * sfx);
        if (pressed(kMenuKeyL3)) *id = menu_soundStreamToggle(*id);
        if (pressed(kMenuKeyBottom) && gSoundManager) {
            const s64 last = page->getData(kWordSfxHandle);
            // The sound started last is stopped before its handle is replaced; afterwards it could
            // no longer be reached from here.
            if (last != kNoSound) gSoundManager->stopSound(static_cast<int>(last), kStopSoundAnyId);
            page->setData(kWordSfxHandle, kNoSound);
            page->setData(kWordSfxHandle, gSoundManager->playSound(static_cast<int>(*id), -1, -1,
                                                                   &SoundManager::defaultAdvancedSettings));
        }
    }
    const int ff = cursorSlot(page, kWordFirstFfLine, kFfSlots);
    if (ff >= 0 && gPadManager && pressed(kMenuKeyBottom))
        if (const ForceFeedbackEvent* e = eventOf(page->getData(kWordFfSlots + 2 * ff)))
            gPadManager->startFeedback(e->firstSlot, 0);
    return true;
}

bool menu_headerDataMenuCleanup(_Menu*) {
    // Registered as the page's cleanup, so that the preview does not outlive the page.
    menu_stopPreview();
    return true;
}

bool menu_sfxSlotSndDisplay(_MenuBaseItem* item) {
    menu_printString(fMenuCursor_x, fMenuCursor_y, item->getLabel());
    _Menu* page = menu_getCurrentMenu();
    // The callback gets only the item, so the slot is found through its label; the prefix has to
    // match the text built in menu_headerDataMenu.
    const unsigned slot = slotOfLabel(item, "sfx slot ");
    if (!page || slot >= kSfxSlots) return true;
    const u32 id = static_cast<u32>(page->getData(kWordSfxSlots + 2 * slot));
    // Id 4294901765 is 0xFFFF0005 and prints as "STREAM 0xffff0005"; id 5 prints as "SOUND 5".
    if ((id & kStreamHalf) == kStreamHalf)
        std::snprintf(fStrBuff, sizeof fStrBuff, "STREAM 0xffff%04x", id & 0xffff);
    else
        std::snprintf(fStrBuff, sizeof fStrBuff, "SOUND %i", static_cast<int>(id));
    menu_printString(fMenuCursor_x + 160, fMenuCursor_y, fStrBuff);
    return true;
}

bool menu_forceFeedbackDisplay(_MenuBaseItem* item) {
    menu_printString(fMenuCursor_x, fMenuCursor_y, item->getLabel());
    _Menu* page = menu_getCurrentMenu();
    const unsigned slot = slotOfLabel(item, "force fdbk ");
    if (!page || slot >= kFfSlots) return true;
    if (const ForceFeedbackEvent* e = eventOf(page->getData(kWordFfSlots + 2 * slot))) {
        std::snprintf(fStrBuff, sizeof fStrBuff, "%s", e->name);
        menu_printString(fMenuCursor_x + 160, fMenuCursor_y, fStrBuff);
    }
    return true;
}

// ---- firing the slots ---------------------------------------------------------------------

namespace {
// Each slot kind has its own last frame. With a shared one, the kind that came first would use up
// the frame and the other would not fire.
s32 fLastSoundSlotFrame = -1;
s32 fLastFeedbackSlotFrame = -1;

// The page whose slots fire this frame, when the preview frame is new for
// the slot kind whose last frame is `last` (which then takes it).
_Menu* slotPageForNewFrame(s32* last) {
    _Menu* page = menu_getCurrentMenu();
    // A preview frame held over several calls fires once. Without a page the last frame is not
    // updated.
    if (fEditState.previewFrame == *last || !page) return nullptr;
    *last = fEditState.previewFrame;
    return page;
}
}  // namespace

void menu_resetPreviewSlots() { fLastSoundSlotFrame = fLastFeedbackSlotFrame = -1; }

void previewAnimSound() {
    if (!gSoundManager) return;
    _Menu* page = slotPageForNewFrame(&fLastSoundSlotFrame);
    if (!page) return;
    for (unsigned i = 0; i < kSfxSlots; i++) {
        const s64 frame = page->getData(kWordSfxSlots + 2 * i + 1);
        // A slot fires on an exact match only, so a frame the preview skips stays silent. The
        // empty test keeps -1 from matching a preview frame of -1.
        if (frame != kEmptySlot && frame == fEditState.previewFrame)
            gSoundManager->playSound(static_cast<int>(page->getData(kWordSfxSlots + 2 * i)), -1, -1,
                                     &SoundManager::defaultAdvancedSettings);
    }
}

void previewForceFeedbackEvent() {
    if (!gPadManager) return;
    _Menu* page = slotPageForNewFrame(&fLastFeedbackSlotFrame);
    if (!page) return;
    for (unsigned i = 0; i < kFfSlots; i++) {
        const s64 frame = page->getData(kWordFfSlots + 2 * i + 1);
        if (frame == kEmptySlot || frame != fEditState.previewFrame) continue;
        // An event number outside the table is passed over.
        if (const ForceFeedbackEvent* e = eventOf(page->getData(kWordFfSlots + 2 * i)))
            gPadManager->startFeedback(e->firstSlot, 0);
    }
}

// ---- adding and deleting headers ----------------------------------------------------------

bool menu_addHeader() {
    CharacterData* cd = fEditState.charData;
    if (!fEditState.currHeader || !cd) return false;
    HeaderNode* n = reinterpret_cast<HeaderNode*>(cd->headers.pool.allocate());
    if (!n) return false;
    // A reused node still holds the fields of the header it was: a new
    // header starts from zero speed, look-at, flags and reaction.
    std::memset(&n->rec, 0, sizeof n->rec);
    n->rec.animIdx = 0;
    n->rec.firstCase = nullptr;
    // Named after the count before it is raised: with 7 headers present the new one is "blank007".
    menu_blankHeaderName(cd->headers.count, n->rec.name);
    // Set before the close, so that the rebuilt page shows the new header, which has no cases yet.
    fEditState.currHeader = &n->rec;
    fEditState.firstCase = nullptr;
    fEditState.currCase = nullptr;
    cd->headers.count++;
    closeForRebuild();
    return true;
}

bool menu_deleteHeader() {
    CharacterData* cd = fEditState.charData;
    Header* h = fEditState.currHeader;
    HeaderNode* first = menu_firstHeaderNode();
    // The first header cannot be deleted, because it takes the place of the deleted one, both as a
    // next header and as the current header.
    if (!h || !cd || !first || &first->rec == h) return false;
    HeaderNode* gone = menu_headerNodeOf(h);
    // Covers the cases of all headers, as any of them may lead to the deleted one, and runs before
    // the node is given back, so no case is left pointing at it.
    for (memNode* c = cd->cases.pool.getFirstUsed(); c; c = c->next) {
        HeaderCase& rec = reinterpret_cast<CaseNode*>(c)->rec;
        if (rec.nextHeader == gone) rec.nextHeader = first;
    }
    // Going back must not reopen the freed node.
    menu_forgetHeader(h);
    cd->headers.pool.deallocate(&gone->node);
    if (cd->headers.count > 0) cd->headers.count--;
    // Header, first case and current case move together, so nothing in the edit state still refers
    // to the deleted header.
    fEditState.currHeader = &first->rec;
    fEditState.firstCase = first->rec.getFirstCase();
    fEditState.currCase = nullptr;
    closeForRebuild();
    return true;
}
