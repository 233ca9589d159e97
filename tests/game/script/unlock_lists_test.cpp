// The galleries' unlock lists, run as script lines through the command
// table on a freshly loaded script: which numbers and cards each list
// publishes for the unlock words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys_fixture.h"
#include "flow/game.h"
#include "game/script/text_console_fixture.h"
#include "script/frontend.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using scripttest::exec;
using scripttest::fe;

// The unlock words the tests set, put back after each test.
struct UnlockWords : ::testing::Test {
    // The four words are copied by default member initialisers, which run when the fixture is
    // built. That is before SetUp zeroes them, so TearDown has the true earlier values to write
    // back.
    u64 story = Game::sFlags;
    u32 unlocked = Game::fPlayer1SecretCodeFlags0, movies = Game::fPlayer1SecretCodeFlags1;
    u32 active = Game::fPlayer1SecretCodeActiveFlags0;

    void SetUp() override {
        gFrontendManager = &game.frontendManager;
        gLevelManager = nullptr;
        // Destroying the old script first starts every test with an empty variable store. The
        // tests that compare counts rely on this: 103 variables after all five lists means 103 set
        // by the lists.
        fe().destroy();
        fe().fe_start_text(":MAIN\r\nWaitKey 1,0\r\n");
        set(0, 0, 0, 0);
    }
    void TearDown() override {
        fe().destroy();
        Game::sFlags = story;
        Game::fPlayer1SecretCodeFlags0 = unlocked;
        Game::fPlayer1SecretCodeFlags1 = movies;
        Game::fPlayer1SecretCodeActiveFlags0 = active;
    }
    // Writes all four words at once, so no bit from an earlier case survives into the next. The
    // order is unlocked items, movie cards, active items, then the 64-bit story flags.
    static void set(u32 items, u32 movieCards, u32 on, u64 storyFlags) {
        Game::fPlayer1SecretCodeFlags0 = items;
        Game::fPlayer1SecretCodeFlags1 = movieCards;
        Game::fPlayer1SecretCodeActiveFlags0 = on;
        Game::sFlags = storyFlags;
    }
    static void allLists() {
        for (const char* c : {"GetArenas", "GetCheats", "GetLevels", "GetMovies", "GetOutfits"}) exec(c);
    }
    // A number variable's value as text ("1", "0"), a text variable's text,
    // or what is wrong with it.
    static std::string shown(const std::string& name) {
        // Turns every outcome into a string, so a missing variable, a wrong type or a number that
        // also holds text shows up as a readable mismatch in EXPECT_EQ instead of a null
        // dereference. Numbers are cut to int, so "1" stands for 1.0.
        const dvar* v = fe().variables.lookup(name.c_str());
        if (!v) return "<missing>";
        if (v->type == kVarNumber) return v->text.c_str()[0] ? "<number with text>" : std::to_string(int(v->value));
        return v->type == kVarText ? v->text.c_str() : "<type " + std::to_string(v->type) + ">";
    }
};

struct Expect {
    std::string name, value;
};

// Every variable of the five lists with all words zero: numbers 0 (the first
// outfit 1), cards the locked ones by place in their list.
std::vector<Expect> allZero() {
    // Locked cards repeat in threes by their place in the list, not by what they hide: place 4
    // gives 4 % 3 = 1, so cardQ1.
    const char* locked[3] = {"cardQ0", "cardQ1", "cardQ2"};
    std::vector<Expect> out;
    // Adds a number and a card for each place, so a list of 6 gives 12 expectations. The lists
    // with a different shape add the rest by hand.
    auto list = [&](const std::string& number, const std::string& card, int n) {
        for (int i = 0; i < n; i++) {
            out.push_back({number + std::to_string(i), "0"});
            out.push_back({card + std::to_string(i), locked[i % 3]});
        }
    };
    list("system_arenas_b", "system_arenas_", 6);
    list("system_cheat_unlocked", "system_cheat_card", 6);
    // Cheats carry a third variable for each place, the active number, which brings that list to
    // 18.
    for (int i = 0; i < 6; i++) out.push_back({"system_cheat_active" + std::to_string(i), "0"});
    list("system_level_b", "system_level_", 6);
    // Movie variables end in a single character, so places past 9 go on with letters: place 10 is
    // A and place 20 is K.
    const std::string movieNames = "0123456789ABCDEFGHIJK";
    for (int n = 0; n < 21; n++) {
        out.push_back({"system_movie_b" + movieNames.substr(n, 1), "0"});
        out.push_back({"system_movie_" + movieNames.substr(n, 1), locked[n % 3]});
    }
    list("system_outfit_unlocked", "system_outfit_card", 9);
    out.push_back({"system_outfit_currentIndex", "0"});
    // Patches the outfit entries that break the general pattern. The first is open even with no
    // bit set, and places 7 and 8 show card1 and card2 where the repeat in threes would give
    // cardQ1 and cardQ2.
    for (Expect& e : out) {
        if (e.name == "system_outfit_unlocked0") e.value = "1";
        if (e.name == "system_outfit_card0") e.value = "cardOUTFITA";
        if (e.name == "system_outfit_card7") e.value = "card1";
        if (e.name == "system_outfit_card8") e.value = "card2";
    }
    return out;
}

TEST_F(UnlockWords, AllWordsZeroGiveTheLockedCardsByPlace) {
    // A script load leaves room for every list beside a menu's own variables.
    EXPECT_EQ(fe().variables.capacity, 256u);
    allLists();
    const std::vector<Expect> want = allZero();
    // The sum of the five lists: 12 arenas, 18 cheats, 12 levels, 42 movies and 19 outfits.
    // Matching the store's count as well proves that the lists set no variable beyond the expected
    // ones.
    ASSERT_EQ(want.size(), 103u);
    EXPECT_EQ(fe().variables.count, 103u);
    for (const Expect& e : want) EXPECT_EQ(shown(e.name), e.value) << e.name;
}

TEST_F(UnlockWords, BitsOpenTheirCards) {
    // Each case names only the variables its bits should change, plus a neighbour that must stay
    // shut. For the outfit index the highest active bit counts, plus one: 0x5 has bits 0 and 2,
    // giving 3, and 0x21 has bits 0 and 5, giving 6.
    struct Case {
        const char* what;
        u32 items, movieCards, on;
        u64 story;
        std::vector<Expect> want;
    } cases[] = {
        {"story bit 41 opens every level", 0, 0, 0, 1ull << 41,
         {{"system_level_b0", "1"}, {"system_level_b5", "1"}, {"system_level_0", "cardRUINS"},
          {"system_level_1", "cardBURIAL"}, {"system_level_2", "cardVILLAGE"}, {"system_level_3", "cardKEEP"},
          {"system_level_4", "cardISLAND"}, {"system_level_5", "cardNECRO"}}},
        {"a level's own bit", 0, 0, 0, 1ull << 21,
         {{"system_level_b3", "1"}, {"system_level_3", "cardKEEP"}, {"system_level_b2", "0"},
          {"system_level_2", "cardQ2"}}},
        {"an active cheat that is not unlocked", 0, 0, 0x2000, 0,
         {{"system_cheat_active2", "1"}, {"system_cheat_unlocked2", "0"}, {"system_cheat_card2", "cardQ2"}}},
        {"an unlocked cheat that is off", 0x400, 0, 0, 0,
         {{"system_cheat_unlocked5", "1"}, {"system_cheat_active5", "0"}, {"system_cheat_card5", "cardINV_VUD"}}},
        {"active outfit bits 0 and 2", 0, 0, 0x5, 0, {{"system_outfit_currentIndex", "3"}}},
        {"the highest active outfit bit, unlocked or not", 0x1, 0, 0x20 | 0x1, 0,
         {{"system_outfit_currentIndex", "6"}, {"system_outfit_unlocked1", "1"}, {"system_outfit_card1", "cardOUTFITB"},
          {"system_outfit_unlocked6", "0"}, {"system_outfit_card6", "cardQ0"}}},
        {"arenas 1 and 5", (1u << 28) | (1u << 7), 0, 0, 0,
         {{"system_arenas_b1", "1"}, {"system_arenas_1", "cardARENA1"}, {"system_arenas_b5", "1"},
          {"system_arenas_5", "cardARENA5"}, {"system_arenas_b0", "0"}, {"system_arenas_0", "cardQ0"}}},
        {"movie cards 0, 1 and 20", 0, 0x3 | (1u << 20), 0, 0,
         {{"system_movie_0", "cardCREDITS"}, {"system_movie_b1", "1"}, {"system_movie_1", "cardMIM"},
          {"system_movie_bK", "1"}, {"system_movie_K", "cardCON9"}, {"system_movie_bJ", "0"},
          {"system_movie_J", "cardQ1"}}},
    };
    // The cases share one script and one store, so a card opened by an earlier case has to be
    // locked again by the next call of its list.
    for (const Case& c : cases) {
        set(c.items, c.movieCards, c.on, c.story);
        allLists();
        for (const Expect& e : c.want) EXPECT_EQ(shown(e.name), e.value) << c.what << ": " << e.name;
    }
}

TEST_F(UnlockWords, ASecondCallAddsNoVariable) {
    set(1u << 6, 1u << 4, 1u << 9, 1ull << 13);
    const char* lists[5] = {"GetArenas", "GetCheats", "GetLevels", "GetMovies", "GetOutfits"};
    // How many variables each list adds on its first call, in the order of the names above. The
    // second call must add none, so the same sum is checked twice.
    const u32 adds[5] = {12, 18, 12, 42, 19};
    for (int i = 0; i < 5; i++) {
        const u32 before = fe().variables.count;
        exec(lists[i]);
        EXPECT_EQ(fe().variables.count, before + adds[i]) << lists[i];
        std::vector<std::string> first;
        // Takes every value in the store, not just this list's, so the second call is also checked
        // against disturbing the lists that ran before it. The comparison goes by index and so
        // expects the entries to keep their positions.
        for (u32 k = 0; k < fe().variables.count; k++) first.push_back(shown(fe().variables.entries[k].key.c_str()));
        exec(lists[i]);
        EXPECT_EQ(fe().variables.count, before + adds[i]) << lists[i];
        for (u32 k = 0; k < fe().variables.count; k++)
            EXPECT_EQ(shown(fe().variables.entries[k].key.c_str()), first[k]) << lists[i];
    }
    // A later change of a word reaches the variables at the next call only.
    Game::fPlayer1SecretCodeActiveFlags0 = 0;
    // Bit 9 of the active word is cheat 0. The variable is a copy made by the command, so clearing
    // the word leaves it at "1" until GetCheats runs again.
    EXPECT_EQ(shown("system_cheat_active0"), "1");
    exec("GetCheats");
    EXPECT_EQ(shown("system_cheat_active0"), "0");
}

// A store with room for only part of a list keeps the variables the list
// sets first and warns for the rest.
TEST_F(UnlockWords, AFullStoreKeepsTheFirstOfTheOrder) {
    // The room in each case ends at a boundary in the order of setting. Arenas, levels and cheats
    // set their numbers before their cards, movies set the cards first, and outfits leave the
    // current index to the end.
    struct Case {
        const char* command;
        u32 room;
        const char* lastKept;
        const char* firstLost;
    } cases[] = {
        {"GetArenas", 6, "system_arenas_b5", "system_arenas_0"},
        {"GetCheats", 12, "system_cheat_active5", "system_cheat_card0"},
        {"GetLevels", 6, "system_level_b5", "system_level_0"},
        {"GetMovies", 21, "system_movie_K", "system_movie_b0"},
        {"GetOutfits", 18, "system_outfit_unlocked8", "system_outfit_currentIndex"},
    };
    for (const Case& c : cases) {
        // The two resizes leave an empty store of exactly the wanted room. Without dropping the
        // old entries, the variables of the previous case would take up places and the kept and
        // lost names would shift.
        fe().variables.resize(0);
        fe().variables.resize(c.room);
        // A new capture for each case, so the warning found below must come from this command and
        // not from an earlier one.
        systest::TerminalCapture terminal;
        exec(c.command);
        EXPECT_NE(terminal.text().find("WARNING: Hashed database size exceeded!"), std::string::npos) << c.command;
        EXPECT_EQ(fe().variables.count, c.room) << c.command;
        EXPECT_NE(fe().variables.lookup(c.lastKept), nullptr) << c.command;
        EXPECT_EQ(fe().variables.lookup(c.firstLost), nullptr) << c.command;
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
