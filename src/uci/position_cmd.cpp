// "position [startpos | fen <FEN>] [moves <m1> <m2> ...]": set-up, then the
// game moves, each checked for legality and collapsed into the root record so
// the search always starts at ply 0 while the key history keeps the game.
#include <cstring>

#include "board/legality.h"
#include "board/makemove.h"
#include "board/position.h"
#include "board/state.h"
#include "eval/eval.h"
#include "platform/platform.h"
#include "uci/engine.h"
#include "uci/notation.h"

namespace {

// Keeps the key history bounded: keys older than the last irreversible move
// can never repeat, so only the last ReversiblePlies + 1 keys need to stay.
void CompactKeyHistory() {
  constexpr int Limit = KeyHistorySize / 2;
  if (HistoryIndex < Limit) return;
  const int keep = PlyStack[0].ReversiblePlies + 1;
  std::memmove(KeyHistory, KeyHistory + HistoryIndex + 1 - keep, sizeof(uint64_t) * keep);
  HistoryIndex = keep - 1;
}

}  // namespace

bool PlayGameMove(const char* text, int length) {
  Evaluate();  // the root record's summaries and score, as before any move
  const Move move = TextToMove(text, length);
  if (!move || !IsLegalMove(move)) {
    platform::Print("info string illegal move %.*s; the position before it is kept\n", length > 16 ? 16 : length, text);
    return false;
  }
  // The counters saturate so that a long game cannot wrap them to zero, nor
  // a search from the root.
  if (PlyStack[0].ReversiblePlies == 255) PlyStack[0].ReversiblePlies = 254;
  if (PlyStack[0].FiftyCount >= FiftyCountCeiling) PlyStack[0].FiftyCount = FiftyCountCeiling - 1;
  const bool black = PlyStack[0].Turn;
  MakeMoveFor(PlyStack[0].Turn, move);
  if (black && FullMoveNumber < MostMoveNumber) ++FullMoveNumber;
  PlyStack[0] = PlyStack[1];
  Current = PlyStack;
  CompactKeyHistory();
  return true;
}

// The word of the normalised line, as a whole word: where it starts, or
// null.
const char* FindWord(const char* line, const char* word) {
  for (Words w{line}; w.Next();)
    if (w.Is(word)) return w.word;
  return nullptr;
}

void PositionCommand(const char* line) {
  const char* fen = FindWord(line, "fen");
  const char* moves = FindWord(line, "moves");
  const char* error = nullptr;
  const char* warning = nullptr;
  bool ok;
  if (fen) {
    // The FEN ends where the move list begins.
    char text[256];
    const char* start = fen[3] ? fen + 4 : fen + 3;
    size_t n = moves && moves > start ? size_t(moves - start) : std::strlen(start);
    if (n >= sizeof text) n = sizeof text - 1;
    std::memcpy(text, start, n);
    text[n] = 0;
    ok = SetUpPosition(text, &error, &warning);
  } else {
    ok = SetUpPosition(StartFen, &error);
  }
  if (warning) platform::Print("info string %s\n", warning);
  if (!ok) {
    platform::Print("info string refused FEN (%s); no position is set\n", error);
    PositionValid = false;
    return;
  }
  PositionValid = true;
  if (!moves) return;
  for (Words w{moves + 5}; w.Next();)
    if (!PlayGameMove(w.word, int(w.n))) break;
}
