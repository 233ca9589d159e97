// The enemy's counter to the player's blow, on the first ruins enemy's own
// character: with the blow about to land it keeps the attack that lands just
// before it, otherwise the fastest; an attack that lands with the blow or
// does not reach him is passed over, and the first of a tie is kept.
#include "game/combat/knockb_fixture.h"

#include <vector>

#include "combat/anmcmd.h"
#include "npc/npcai.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using knockbtest::World;
using knockbtest::withFighters;

void link(std::vector<CaseNode>& cases) {
    for (size_t i = 0; i < cases.size(); i++) {
        cases[i].node.prev = i ? &cases[i - 1].node : nullptr;
        cases[i].node.next = i + 1 < cases.size() ? &cases[i + 1].node : nullptr;
        cases[i].rec.lastCase = i + 1 == cases.size();
    }
}
CaseNode hitCase(u8 first) {
    CaseNode c{};
    c.rec.typeBits = kCaseHit;
    c.rec.minFrame = first;
    c.rec.maxFrame = 255;
    return c;
}
// An attack offer (AI command 0) reaching `cm` centimetres into `move`.
CaseNode attackOffer(u16 cm, HeaderNode* move) {
    CaseNode c{};
    c.rec.typeBits = kCaseAi;
    c.rec.maxFrame = 255;
    c.rec.body[2] = static_cast<u8>(cm & 0xFF);
    c.rec.body[3] = static_cast<u8>(cm >> 8);
    c.rec.nextHeader = move;
    return c;
}

}  // namespace

TEST(NpcActionChoice, TheCounterLandsJustBeforeTheBlowWhenReadyElseTheFastest) {
    ASSERT_EQ(withFighters([&](World& w) {
        Npc* n = w.n;
        Player* p = w.p;
        n->target = gPlayer1Handle;
        n->combatState |= kNpcCombatInCombat;
        ASSERT_TRUE(n->characterData && n->characterData->getMainHeader());
        // His blow lands 10 frames on.
        const u32 now = p->getCurrFrame();
        std::vector<CaseNode> blowCases = {hitCase(static_cast<u8>(now + 10))};
        link(blowCases);
        Header blow{};
        blow.firstCase = &blowCases[0];
        // The enemy's moves land at these frames; offer 0 does not reach the
        // player 1.5 away, offer 3 lands with the blow (too late), offer 5 ties
        // offer 4.
        const u8 lands[6] = {9, 2, 6, 10, 9, 9};
        const u16 reach[6] = {100, 300, 300, 300, 300, 300};
        std::vector<std::vector<CaseNode>> hits(6);
        std::vector<HeaderNode> moves(6);
        std::vector<CaseNode> offers;
        for (int i = 0; i < 6; i++) {
            hits[i] = {hitCase(lands[i])};
            link(hits[i]);
            moves[i] = HeaderNode{};
            moves[i].rec.firstCase = &hits[i][0];
        }
        for (int i = 0; i < 6; i++) offers.push_back(attackOffer(reach[i], &moves[i]));
        link(offers);
        Header* main = n->characterData->getMainHeader();
        CaseNode* kept = main->firstCase;
        main->firstCase = &offers[0];
        p->activeHeader = &blow;
        p->anim = 300;
        n->ctrAttackFreq = 40;
        struct Case {
            bool ready;
            int counter;  // the offer kept
        } cases[] = {
            {true, 4},   // |r - f|: 10 - 9 = 1 beats 4 and 8; the first of the tie
            {false, 1},  // f: the fastest, 2
        };
        for (const Case& c : cases) {
            NpcMaster& m = game.npcMaster;
            m.fExpertTable.reset();
            n->pendingAttackCase = nullptr;
            EXPECT_TRUE(npcai_evalCounterAttack(n->handle, c.ready)) << c.ready;
            EXPECT_EQ(n->pendingAttackCase, &offers[c.counter].rec) << c.ready;
            ASSERT_EQ(m.fExpertTable.count, 1);
            EXPECT_EQ(m.fExpertTable.entries[0].id, kExpertCounterAttack);
            EXPECT_EQ(m.fExpertTable.entries[0].weight, 40);
        }
        // No counter rate: nothing is offered.
        n->ctrAttackFreq = 0;
        game.npcMaster.fExpertTable.reset();
        EXPECT_FALSE(npcai_evalCounterAttack(n->handle, true));
        EXPECT_EQ(game.npcMaster.fExpertTable.count, 0);
        main->firstCase = kept;
        p->activeHeader = nullptr;
        p->anim = 0;
    }),
              0);
}

}  // namespace VORUNDEL_TEST_FILE
