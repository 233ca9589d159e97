// The galleries' unlock lists (see unlock_lists.h). Every list sets its
// variables in a fixed order, creating the ones the store lacks and
// overwriting the rest; none is ever removed.
#include "script/unlock_lists.h"

#include <cstdio>

#include "flow/game.h"
#include "script/variables.h"

namespace {

// A locked item shows one of three question cards by its place in its list.
const char* lockedCard(int position) {
    static const char* const kLocked[3] = {"cardQ0", "cardQ1", "cardQ2"};
    return kLocked[position % 3];
}

bool bit(u64 word, int n) { return ((word >> n) & 1) != 0; }

void setNumber(CurrentVariables& vars, const char* name, bool on) {
    vars[StaticString<32>(name)] = d_set_value(on ? 1.0f : 0.0f);
}

void setCard(CurrentVariables& vars, const char* name, const char* card) {
    vars[StaticString<32>(name)] = d_set_data(card);
}

// "prefix" followed by the item's number.
void setNumbered(CurrentVariables& vars, const char* prefix, int i, bool on) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", prefix, i);
    setNumber(vars, name, on);
}

void setNumberedCard(CurrentVariables& vars, const char* prefix, int i, const char* card) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", prefix, i);
    setCard(vars, name, card);
}

// An item of a six-card list: its bit in the word it is read from and its own card.
struct Item {
    u8 bit;
    const char* card;
};

}  // namespace

void GetArenas(CurrentVariables& vars) {
    static constexpr Item kArenas[6] = {{6, "cardARENA0"},  {28, "cardARENA1"}, {29, "cardARENA2"},
                                        {30, "cardARENA3"}, {31, "cardARENA4"}, {7, "cardARENA5"}};
    const u32 unlocked = Game::fPlayer1SecretCodeFlags0;
    for (int i = 0; i < 6; i++) setNumbered(vars, "system_arenas_b", i, bit(unlocked, kArenas[i].bit));
    for (int i = 0; i < 6; i++)
        setNumberedCard(vars, "system_arenas_", i, bit(unlocked, kArenas[i].bit) ? kArenas[i].card : lockedCard(i));
}

void GetCheats(CurrentVariables& vars) {
    static constexpr Item kCheats[6] = {{9, "cardAI_OFF"}, {8, "cardTOUGHER"},  {13, "cardUNLM_ARROW"},
                                        {12, "cardWIMPY"}, {14, "cardPOW_VUD"}, {10, "cardINV_VUD"}};
    const u32 unlocked = Game::fPlayer1SecretCodeFlags0, active = Game::fPlayer1SecretCodeActiveFlags0;
    for (int i = 0; i < 6; i++) setNumbered(vars, "system_cheat_unlocked", i, bit(unlocked, kCheats[i].bit));
    // A cheat can be on without being unlocked: the active word is read alone.
    for (int i = 0; i < 6; i++) setNumbered(vars, "system_cheat_active", i, bit(active, kCheats[i].bit));
    for (int i = 0; i < 6; i++)
        setNumberedCard(vars, "system_cheat_card", i, bit(unlocked, kCheats[i].bit) ? kCheats[i].card : lockedCard(i));
}

void GetLevels(CurrentVariables& vars) {
    // The ruins, the ruins exam, the third village level, the fortress exam,
    // the second island exam and the necro exam; story bit 41 opens them all.
    static constexpr Item kLevels[6] = {{13, "cardRUINS"}, {15, "cardBURIAL"}, {18, "cardVILLAGE"},
                                        {21, "cardKEEP"},  {25, "cardISLAND"}, {28, "cardNECRO"}};
    enum { kEveryLevelBeaten = 41 };
    const u64 story = Game::sFlags;
    auto open = [story](int i) { return bit(story, kLevels[i].bit) || bit(story, kEveryLevelBeaten); };
    for (int i = 0; i < 6; i++) setNumbered(vars, "system_level_b", i, open(i));
    for (int i = 0; i < 6; i++) setNumberedCard(vars, "system_level_", i, open(i) ? kLevels[i].card : lockedCard(i));
}

void GetMovies(CurrentVariables& vars) {
    // Card n is bit n of the movies word; the variables name it by one
    // character, 0 to 9 then A to K.
    static const char* const kMovies[21] = {
        "cardCREDITS", "cardMIM",  "cardMRM",  "cardCON1", "cardMMM",  "cardCON2", "cardMDOM",
        "cardMTOM",    "cardCON3", "cardMSM",  "cardMTO",  "cardCON4", "cardMMWB", "cardMCTN",
        "cardCON5",    "cardMBD",  "cardMND",  "cardCON6", "cardCON7", "cardCON8", "cardCON9"};
    static const char kNames[] = "0123456789ABCDEFGHIJK";
    const u32 unlocked = Game::fPlayer1SecretCodeFlags1;
    char name[32];
    for (int n = 0; n < 21; n++) {
        std::snprintf(name, sizeof name, "system_movie_%c", kNames[n]);
        setCard(vars, name, bit(unlocked, n) ? kMovies[n] : lockedCard(n));
    }
    for (int n = 0; n < 21; n++) {
        std::snprintf(name, sizeof name, "system_movie_b%c", kNames[n]);
        setNumber(vars, name, bit(unlocked, n));
    }
}

void GetOutfits(CurrentVariables& vars) {
    // Outfit 0 is always there; 1 to 6 are bits 0 to 5 of the unlocked
    // items; 7 and 8 never open and always show their own cards.
    static const char* const kOutfits[9] = {"cardOUTFITA", "cardOUTFITB", "cardOUTFITC", "cardOUTFITD", "cardOUTFITE",
                                            "cardOUTFITF", "cardOUTFITG", "card1",       "card2"};
    const u32 unlocked = Game::fPlayer1SecretCodeFlags0, active = Game::fPlayer1SecretCodeActiveFlags0;
    auto open = [unlocked](int i) { return i == 0 || (i <= 6 && bit(unlocked, i - 1)); };
    for (int i = 0; i < 9; i++)
        setNumberedCard(vars, "system_outfit_card", i, open(i) || i >= 7 ? kOutfits[i] : lockedCard(i));
    for (int i = 0; i < 9; i++) setNumbered(vars, "system_outfit_unlocked", i, open(i));
    // The outfit worn: 1 plus the highest active bit of 0 to 5, whether
    // or not that outfit is unlocked; 0 when none is on.
    int worn = 0;
    for (int b = 0; b < 6; b++)
        if (bit(active, b)) worn = b + 1;
    vars[StaticString<32>("system_outfit_currentIndex")] = d_set_value(static_cast<float>(worn));
}
