// The command table: every word of the script language bound to its handler.
#include "script/fe_world.h"
#include "script/fe_card.h"
#include "script/fe_game.h"
#include "script/fe_prompts.h"
#include "script/frontend.h"

#define FE_PICK_1(word) fe_##word
#define FE_COMMAND(word, built) {#word, FE_PICK_##built(word)},
feCommand CommandList[] = {
#include "script/commandwords.h"
    {nullptr, nullptr},
};
#undef FE_COMMAND
#undef FE_PICK_1
static_assert(sizeof CommandList / sizeof CommandList[0] == 181);
