// The card, sound and slide-timing pages reached from "dorvo debug". Card
// commands are started and then polled to their end inside the frame.
#include <cstdio>
#include <cstring>

#include "debug/menu_dev.h"
#include "debug/menu1.h"
#include "flow/game.h"
#include "shell/info.h"
#include "shell/mcgame_card.h"
#include "shell/mcgame_save.h"
#include "sound/sound.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"

namespace {

// "Memory Card" words; the confirmation pages read them from their parent.
enum : unsigned { kCardWord = 0, kBufferWord = 1 };
// "Sound Test" words.
enum : unsigned { kDialogWord, kBankWord, kIndexWord, kHandleWord, kStreamWord };
// "Sound Settings" words.
enum : unsigned { kReverbType, kReverbDepth, kBeepFrame, kSoundStats, kMusicParam, kVoices, kSounds, kMusicRegs };
// "Info Timing" words: the sequence from 1, segment times from 1, image indices from 16.
enum : unsigned { kTimingDialog = 0, kTimingTimes = 1, kTimingImages = 16, kTimingSegments = 9 };

// A started card command polled to its end; false when it was refused.
bool finish(bool started, mcgCommandResult* out = nullptr) {
    // A refused command returns before out is written, so the caller's zeroed result stays as it
    // was. The save and the card info line rely on this: a refused card query reads as card type
    // 0.
    if (!started) return false;
    mcgCommandResult r{};
    // The loop holds the caller until mcgGetStatus reports the end, so the next command starts
    // after this one is done. That lets an action chain several commands in plain sequence, as
    // menu_debugSaveOK does.
    while (!mcgGetStatus(r)) {
    }
    if (out) *out = r;
    return true;
}

// The card and buffer of the "Memory Card" page behind the current page.
void cardAndBuffer(int* card, int* buffer) {
    *card = *buffer = -1;
    // While a confirmation page's action runs, that page is the current one, and the card and
    // buffer are words of its parent. Both outputs stay -1 without a page or a parent, which
    // menu_debugSaveOK tests before it acts.
    _Menu* page = menu_getCurrentMenu();
    _Menu* parent = page ? page->getParentMenu() : nullptr;
    if (!parent) return;
    *card = static_cast<int>(parent->getData(kCardWord));
    *buffer = static_cast<int>(parent->getData(kBufferWord));
}

// For actions that sit on the "Memory Card" page itself, such as "get card info": the word is read
// from the current page, not from its parent as in cardAndBuffer. Gives -1 when no page is open.
int currentCard() {
    _Menu* page = menu_getCurrentMenu();
    return page ? static_cast<int>(page->getData(kCardWord)) : -1;
}

// A confirmation page: "OK" and "Cancel".
bool confirmPage(_Menu* page, const char* title, MenuActionFn ok, MenuActionFn cancel) {
    // The two actions take no page argument, so nothing about the card is captured here. They look
    // it up again through the current page's parent when they run.
    page->begin(title, nullptr);
    page->addActionItem("OK", ok);
    page->addActionItem("Cancel", cancel);
    page->end();
    return true;
}

// Takes the page as an argument because the titles are made before begin opens the page's window,
// when the current page cannot stand in for it. Gives -1 without a parent.
int parentCard(_Menu* page) {
    _Menu* parent = page->getParentMenu();
    return parent ? static_cast<int>(parent->getData(kCardWord)) : -1;
}

// The card-type line's names, by the card layer's type number (its own neutral names).
const char* cardTypeName(int type) {
    // Type 2 is the one menu_debugSaveOK accepts. Type 0 is also what a refused query leaves
    // behind, so that case reads as "none" too.
    switch (type) {
    case 0: return "none";
    case 1: return "foreign card A";
    case 2: return "game card";
    case 3: return "foreign card B";
    default: return "unknown";
    }
}

// Appends to the line, never past its end.
template <size_t N>
void append(char (&line)[N], const char* format, auto... args) {
    // The line must hold a terminated string on entry, since its length is the write position.
    // With N = 256 and 250 characters used, snprintf gets 6 bytes: five characters and the
    // terminator. At 255 used just the terminator fits, and the call adds nothing.
    const size_t used = std::strlen(line);
    if (used + 1 >= N) return;
    std::snprintf(line + used, N - used, format, args...);
}

// Stops the sound the page started last, and plays `id`, keeping its handle.
void playKeepingHandle(int id) {
    _Menu* page = menu_getCurrentMenu();
    if (!gSoundManager || !page) return;
    // -1 in the handle word means there is nothing to stop; menu_debugSoundTest sets it before the
    // first play. Any other value, 0 included, is taken for a handle and stopped before the new
    // sound starts.
    if (page->getData(kHandleWord) != -1) {
        gSoundManager->stopSound(static_cast<int>(page->getData(kHandleWord)), 99999);
        page->setData(kHandleWord, -1);
    }
    page->setData(kHandleWord, gSoundManager->playSound(id, -1, -1, &SoundManager::defaultAdvancedSettings));
}

bool menu_debugSoundTestStreamDisplay(_MenuBaseItem* item) {
    const MenuItem* m = static_cast<const MenuItem*>(item);
    menu_printString(fMenuCursor_x, fMenuCursor_y, m->getLabel());
    // The word holds the low half of the id, and the prefix stands for the upper half that
    // menu_debugPlayStreamSound adds. A stored 1000 prints as 0xffff03e8.
    std::snprintf(fStrBuff, sizeof fStrBuff, "0xffff%04x", m->value ? static_cast<unsigned>(*m->value) : 0u);
    menu_printString(fMenuCursor_x + 160, fMenuCursor_y, fStrBuff);
    return true;
}

}  // namespace

// ---- Memory Card ------------------------------------------------------------------------

bool menu_debugMemoryCard(_Menu* page) {
    // The words are reset at each build, so the page opens on card 0 and buffer "A". Items get
    // pointers to these words from dataWord: an edit changes the word in place, and the actions
    // and confirmation pages read it from there.
    page->setData(kCardWord, 0);
    page->setData(kBufferWord, 0);
    page->begin("Memory Card", nullptr);
    // The upper end is the slot count less one, so two slots give the range 0 to 1.
    page->addNumberItem("card", page->dataWord(kCardWord), 0, mcgGetNumCardSlots() - 1);
    // The values 0 to 2 index kLetters in menu_debugSaveGame and are passed to the save as its
    // slot number, so the three places must agree.
    page->startListItem("buffer", page->dataWord(kBufferWord));
    page->listItemAdd("A", 0);
    page->listItemAdd("B", 1);
    page->listItemAdd("C", 2);
    page->endListItem();
    page->addActionItem("get card info", menu_debugGetCardInfo);
    // Unlike "get card info", which runs at once, these entries open a page of their own. The card
    // commands are sent from that page's "OK" action.
    page->addMenuItem("format card", menu_debugFormatCard);
    page->addMenuItem("un-format card", menu_debugUnformatCard);
    page->addMenuItem("set up game data", menu_debugSetupQarnData);
    page->addMenuItem("del game data", menu_debugDeleteQarnData);
    page->addMenuItem("save game", menu_debugSaveGame);
    page->end();
    return true;
}

bool menu_debugFormatCard(_Menu* page) {
    std::snprintf(fStrBuff, sizeof fStrBuff, "Format Card %i", parentCard(page));
    return confirmPage(page, fStrBuff, menu_debugFormatCardOK, menu_debugFormatCardCancel);
}

bool menu_debugUnformatCard(_Menu* page) {
    std::snprintf(fStrBuff, sizeof fStrBuff, "Un-format Card %i", parentCard(page));
    return confirmPage(page, fStrBuff, menu_debugUnformatCardOK, menu_debugUnformatCardCancel);
}

bool menu_debugSetupQarnData(_Menu* page) {
    std::snprintf(fStrBuff, sizeof fStrBuff, "Set up Game Data on Card %i", parentCard(page));
    return confirmPage(page, fStrBuff, menu_debugSetupCardOK, menu_debugSetupCardCancel);
}

bool menu_debugDeleteQarnData(_Menu* page) {
    std::snprintf(fStrBuff, sizeof fStrBuff, "Delete Game Data on Card %i", parentCard(page));
    return confirmPage(page, fStrBuff, menu_debugDeleteQarnDataOK, menu_debugDeleteQarnDataCancel);
}

bool menu_debugSaveGame(_Menu* page) {
    static const char* const kLetters[] = {"A", "B", "C"};
    _Menu* parent = page->getParentMenu();
    // Without a parent the buffer is -1. The range test below keeps that, or a value above 2, from
    // indexing kLetters and prints "?" instead.
    const s64 buffer = parent ? parent->getData(kBufferWord) : -1;
    std::snprintf(fStrBuff, sizeof fStrBuff, "Save to Card %i Buffer %s", parentCard(page),
                  buffer >= 0 && buffer <= 2 ? kLetters[buffer] : "?");
    return confirmPage(page, fStrBuff, menu_debugSaveOK, menu_debugSaveCancel);
}

bool menu_debugFormatCardOK() {
    int card, buffer;
    cardAndBuffer(&card, &buffer);
    // The window closes whether the command was accepted or refused.
    finish(mcgFormatNB(card));
    return menu_windowCloseCurrent();
}

bool menu_debugUnformatCardOK() {
    int card, buffer;
    cardAndBuffer(&card, &buffer);
    // Called as a plain function without finish: no status is polled after it, unlike the other
    // card actions here.
    mcgUnformat(card);
    return menu_windowCloseCurrent();
}

bool menu_debugSetupCardOK() {
    int card, buffer;
    cardAndBuffer(&card, &buffer);
    mcgCommandResult r{};
    // Data is created after a finished query has reported that none exists. A refused query leaves
    // the card alone, because a missing answer is not taken for "no data".
    if (finish(mcgGameDataExistsNB(card), &r) && r.success != 1) finish(mcgCreateGameDataNB(card));
    return menu_windowCloseCurrent();
}

bool menu_debugDeleteQarnDataOK() {
    int card, buffer;
    cardAndBuffer(&card, &buffer);
    mcgCommandResult r{};
    // The reverse test of menu_debugSetupCardOK: the delete is sent when the query finished and
    // found data.
    if (finish(mcgGameDataExistsNB(card), &r) && r.success == 1) finish(mcgDeleteGameDataNB(card));
    return menu_windowCloseCurrent();
}

bool menu_debugSaveOK() {
    int card, slot;
    cardAndBuffer(&card, &slot);
    if (card >= 0 && slot >= 0) {
        mcgCommandResult info{}, exists{};
        finish(mcgGetCardInfoNB(card), &info);
        const bool data = finish(mcgGameDataExistsNB(card), &exists) && exists.success == 1;
        // The first failing test picks the warning: no card, not formatted, wrong type, no game
        // data. A card of another type that is also unformatted therefore gets the format warning.
        // The save is reached when all four tests pass.
        if (info.cardInfo.cardType == 0) {
            sysStatus::WarningHold("There is no card in the selected slot.  Game will not be saved.\n");
        } else if (!info.cardInfo.formatState) {
            sysStatus::WarningHold("Selected card is not formatted.  Game will not be saved.\n");
        } else if (info.cardInfo.cardType != 2) {
            sysStatus::WarningHold("Selected card is not a QV2 (8MB) card.  Game will not be saved.\n");
        } else if (!data) {
            sysStatus::WarningHold("Game data doesn't exist on selected card.  Game will not be saved.\n");
        } else {
            finish(mcgSaveGameNB(card, slot, false, false, true));
            if (gLevelManager) {
                // The casts to u8 rely on the test for negative numbers above; a -1 would
                // otherwise turn into 255.
                gLevelManager->recordSave(static_cast<u8>(card), static_cast<u8>(slot));
                mcgCommandResult summary{};
                // The summary is loaded again after the save because the card's id is taken from
                // it. If the load fails or gives no global summary, save_game_card_id keeps its
                // earlier value.
                if (finish(mcgLoadSummaryDataNB(card), &summary) && summary.success == 1)
                    if (const mcgGlobalSummary* g = mcgGetGlobalSummaryData()) Game::save_game_card_id = g->cardId;
            }
        }
    }
    return menu_windowCloseCurrent();
}

// The cancel actions send no card command. They close the confirmation window and leave the parent
// page's words as they were.
bool menu_debugFormatCardCancel() { return menu_windowCloseCurrent(); }
bool menu_debugUnformatCardCancel() { return menu_windowCloseCurrent(); }
bool menu_debugSetupCardCancel() { return menu_windowCloseCurrent(); }
bool menu_debugDeleteQarnDataCancel() { return menu_windowCloseCurrent(); }
bool menu_debugSaveCancel() { return menu_windowCloseCurrent(); }

// One line: the card's type, formatting, free space, and each save slot's level.
bool menu_debugGetCardInfo() {
    const int card = currentCard();
    mcgCommandResult info{}, summary{};
    finish(mcgGetCardInfoNB(card), &info);
    // The per-slot summaries below are read under this flag, so they are used when the load both
    // finished and succeeded.
    const bool data = finish(mcgLoadSummaryDataNB(card), &summary) && summary.success == 1;
    // Must start as an empty string, because append finds its write position with strlen.
    char line[256] = "";
    append(line, "Card %i:", card);
    append(line, ", type = %s", cardTypeName(info.cardInfo.cardType));
    append(line, ", formatted = %s", info.cardInfo.formatState ? "yes" : "no");
    append(line, ", free = %i KB", static_cast<int>(info.cardInfo.freeSpace));
    append(line, ", Game data = %s", data ? "yes" : "no");
    if (data) {
        for (int slot = 0; slot < 3; slot++) {
            const mcgGameBufferSummary* s = mcgGetSummaryData(slot);
            // A slot without a summary is printed as level 0.
            append(line, ", Buf %i: level %i", slot, s ? static_cast<int>(s->level) : 0);
        }
    }
    sysStatus* st = sysStatus::pTheStatus;
    // The longer display time is meant for this line; after the warning it is set to 240, so later
    // messages do not inherit 720.
    if (st) st->SetDisplayTime(720);
    sysStatus::WarningHold("%s", line);
    if (st) st->SetDisplayTime(240);
    return true;
}

// ---- Sound Test and Sound Settings ------------------------------------------------------

bool menu_debugSoundTest(_Menu* page) {
    page->setData(kDialogWord, 0);
    page->setData(kBankWord, 0);
    page->setData(kIndexWord, 0);
    page->setData(kHandleWord, -1);
    page->setData(kStreamWord, 0);
    page->begin("Sound Test", nullptr);
    page->addNumberItem("dialog", page->dataWord(kDialogWord), 0, 1000);
    page->addActionItem("play dialog", menu_debugPlayDialog);
    page->addNumberItem("sound bank", page->dataWord(kBankWord), 0, 20);
    page->addNumberItem("sound index", page->dataWord(kIndexWord), 0, 1000);
    page->addActionItem("play sound", menu_debugPlaySound);
    page->addNumberItem("stream sound", page->dataWord(kStreamWord), 0, 1000, nullptr, nullptr,
                        menu_debugSoundTestStreamDisplay);
    page->addActionItem("play stream sound", menu_debugPlayStreamSound);
    page->end();
    return true;
}

bool menu_debugPlayDialog() {
    _Menu* page = menu_getCurrentMenu();
    // The result of playDialog is not stored in the handle word, so a later "play sound" does not
    // stop the dialog through it.
    if (gSoundManager && page) gSoundManager->playDialog(static_cast<int>(page->getData(kDialogWord)));
    return true;
}

bool menu_debugPlaySound() {
    _Menu* page = menu_getCurrentMenu();
    if (!page) return true;
    // The bank is the upper half of the id and the index the lower: bank 2 with index 5 gives 2 *
    // 65536 + 5 = 131077. The index item ends at 1000, so it cannot carry into the bank.
    playKeepingHandle(static_cast<int>(page->getData(kBankWord) * 65536 + page->getData(kIndexWord)));
    return true;
}

bool menu_debugPlayStreamSound() {
    _Menu* page = menu_getCurrentMenu();
    if (!page) return true;
    // The sum is made unsigned and then cast, so the id reaches the sound manager as a negative
    // int: stream 5 is 0xFFFF0005, or -65531.
    playKeepingHandle(static_cast<int>(0xFFFF0000u + static_cast<u32>(page->getData(kStreamWord))));
    return true;
}

bool menu_debugSoundSettings(_Menu* page) {
    const GameDebugSwitches& d = game.debug;
    // The page opens on the game's current values. The parser compares against the same fields, so
    // it makes no reverb call until one of the two is edited.
    page->setData(kReverbType, game.reverbTypes[0]);
    page->setData(kReverbDepth, game.reverbDepths[0]);
    page->setData(kBeepFrame, 0);
    page->setData(kSoundStats, d.showSoundStats);
    // Index 9 here is the item labelled "register 10". The parser writes back to the same index,
    // and the two must be changed together.
    page->setData(kMusicParam, gSoundManager ? gSoundManager->getMusicParameter(9) : 0);
    page->setData(kVoices, static_cast<u8>(d.showSoundVoices));
    page->setData(kSounds, static_cast<u8>(d.showSoundHandles));
    page->setData(kMusicRegs, static_cast<u8>(d.showMidiRegisters));
    page->begin("Sound Settings", nullptr);
    static const char* const kReverbs[] = {"OFF",  "ROOM", "STUDIO_A", "STUDIO_B", "STUDIO_C",
                                           "HALL", "SPACE", "ECHO",    "DELAY",    "PIPE"};
    page->startListItem("reverb type", page->dataWord(kReverbType));
    // The list position is the value handed to setReverb as the type, so the order of kReverbs
    // matters.
    for (int i = 0; i < 10; i++) page->listItemAdd(kReverbs[i], i);
    page->endListItem();
    page->addNumberItem("reverb depth", page->dataWord(kReverbDepth), 0, 32767);
    page->addButtonItem("show sound stats", page->dataWord(kSoundStats));
    page->addNumberItem("register 10", page->dataWord(kMusicParam), 0, 32767);
    page->addNumberItem("show voices", page->dataWord(kVoices), 0, 1);
    page->addNumberItem("show sounds", page->dataWord(kSounds), 0, 1);
    page->addNumberItem("show music reg", page->dataWord(kMusicRegs), 0, 2);
    page->end();
    page->setParser(menu_debugSoundSettingsParser);
    return true;
}

bool menu_debugSoundSettingsParser(_Menu* page) {
    const u8 type = static_cast<u8>(page->getData(kReverbType));
    const s32 depth = static_cast<s32>(page->getData(kReverbDepth));
    // The reverb is set just on a change, unlike the switches and the music parameter below, which
    // are written at every run.
    if (type != game.reverbTypes[0] || depth != game.reverbDepths[0]) {
        game.reverbTypes[0] = type;
        game.reverbDepths[0] = depth;
        if (gSoundManager) {
            gSoundManager->setReverb(static_cast<sndReverbCategory>(0), type, depth, 1);
            const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
            const s64 frame = d ? d->GetFrame() : 0;
            // Spaces out the test sound while a value is being changed quickly. After a sound at
            // frame 100, a change at frame 108 is silent and one at 109 plays again.
            if (frame - page->getData(kBeepFrame) > 8) {
                gSoundManager->playSound(1, -1, -1, &SoundManager::defaultAdvancedSettings);
                page->setData(kBeepFrame, frame);
            }
        }
    }
    GameDebugSwitches& d = game.debug;
    // Any positive button value is stored as 1.
    d.showSoundStats = page->getData(kSoundStats) > 0 ? 1 : 0;
    d.showSoundVoices = static_cast<u8>(page->getData(kVoices));
    d.showSoundHandles = static_cast<u8>(page->getData(kSounds));
    d.showMidiRegisters = static_cast<u8>(page->getData(kMusicRegs));
    if (gSoundManager) gSoundManager->setMusicParameter(9, static_cast<int>(page->getData(kMusicParam)));
    return true;
}

// ---- Info Timing ------------------------------------------------------------------------

bool menu_debugInfoTiming(_Menu* page) {
    page->setData(kTimingDialog, 1);
    // Times fill words 1 to 9 and images words 16 to 24, both inside the 32 words of a page. More
    // than 15 segments would run the times into the images.
    for (unsigned n = 0; n < kTimingSegments; n++) {
        page->setData(kTimingTimes + n, 0);
        page->setData(kTimingImages + n, 0);
    }
    page->begin("Info Timing", nullptr);
    page->addNumberItem("dialog id", page->dataWord(kTimingDialog), 1, 100);
    static const char* const kTimes[] = {" time 0 tenths", " time 1 tenths", " time 2 tenths",
                                         " time 3 tenths", " time 4 tenths", " time 5 tenths",
                                         " time 6 tenths", " time 7 tenths", " time 8 tenths"};
    static const char* const kImages[] = {" image 0", " image 1", " image 2", " image 3", " image 4",
                                          " image 5", " image 6", " image 7", " image 8"};
    for (unsigned n = 0; n < kTimingSegments; n++) {
        page->addNumberItem(kTimes[n], page->dataWord(kTimingTimes + n), 0, 5000);
        page->addNumberItem(kImages[n], page->dataWord(kTimingImages + n), 0, 255);
    }
    page->addActionItem("set", menu_debugInfoTimingSet);
    page->addActionItem("get", menu_debugInfoTimingGet);
    page->end();
    return true;
}

// The page's segment times and pictures for sequence "dialog id" - 1, to or
// from the slide show's table.
namespace {
// Null when no window is open; both actions then skip the table but still play their sound.
_Menu* timingPage() {
    MenuWindow* w = menu_getCurrentWindow();
    return w ? w->page : nullptr;
}
}  // namespace

bool menu_debugInfoTimingSet() {
    // The id is shown from 1 and the table counts from 0, so "dialog id" 1 addresses sequence 0.
    // Each pointer is the start of nine words in a row, which is why the times and the images must
    // stay contiguous.
    if (_Menu* page = timingPage())
        InfoSlideShow::SetInfoTimes(static_cast<int>(page->getData(kTimingDialog)) - 1, kTimingSegments,
                                    page->dataWord(kTimingTimes), page->dataWord(kTimingImages));
    menu_playSound(1);
    return true;
}

bool menu_debugInfoTimingGet() {
    // The values are written straight into the words the items point at, so the page shows them
    // without being built again.
    if (_Menu* page = timingPage())
        InfoSlideShow::GetInfoTimes(static_cast<int>(page->getData(kTimingDialog)) - 1, kTimingSegments,
                                    page->dataWord(kTimingTimes), page->dataWord(kTimingImages));
    menu_playSound(1);
    return true;
}
