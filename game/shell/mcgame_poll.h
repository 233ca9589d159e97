// Waiting for the running card command inside one frame: the blocking card
// work of the script commands, the auto-saver and the shell's dialogues.
#pragma once
#include "shell/mcgame_card.h"

// Polls the running command until it reports its end; the last report is in
// `result`. Only call it after a starter accepted a command (without a card
// manager the poll never ends).
inline mcgCommandResult& mcgWaitForEnd(mcgCommandResult& result) {
    while (!mcgGetStatus(result)) {
    }
    return result;
}

// Starts a command with `start` and waits for its end: true when the
// command was accepted and succeeded.
template <class Start>
bool mcgRunToEnd(Start start, mcgCommandResult& result) {
    result = mcgCommandResult{};
    if (!start()) return false;
    return mcgWaitForEnd(result).success == 1;
}

// A save set on the card in `cardSlot` that can take a save (blocking):
// created when there is none, its main file made afresh when it is cut short
// (no slot of it can be known). False when the set cannot be made ready.
inline bool mcgMakeSaveSetReady(int cardSlot, mcgCommandResult& result) {
    const auto create = [cardSlot] { return mcgCreateGameDataNB(cardSlot); };
    if (!mcgRunToEnd([cardSlot] { return mcgGameDataExistsNB(cardSlot); }, result)) return mcgRunToEnd(create, result);
    if (mcgRunToEnd([cardSlot] { return mcgLoadSummaryDataNB(cardSlot); }, result) || !mcgMainFileDamaged()) return true;
    return mcgRunToEnd(create, result);
}
