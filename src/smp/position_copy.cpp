#include "smp/position_copy.h"

#include <cstring>

#include "search/hash.h"

namespace {

// Where a picker pointer of the record points in the record's own move
// list; -1 for none, and for a pointer left over from another record (the
// game moves of "position" copy ply 1's record over the root, pointers
// included), which means nothing once the record has moved.
int32_t ListOffset(const PlyState& st, const int32_t* p) {
  const uintptr_t at = uintptr_t(p) - uintptr_t(st.Moves);
  return p && at <= sizeof st.Moves && at % sizeof(int32_t) == 0 ? int32_t(at / sizeof(int32_t)) : -1;
}

}  // namespace

void SavePosition(PositionCopy& copy) {
  const PlyState& st = *Current;
  const int ply = CurrentPly();
  copy.Ply = st;
  copy.Board = Board;
  std::memcpy(copy.Keys, KeyHistory, sizeof(uint64_t) * size_t(HistoryIndex + 1));
  for (int i = 0; i < 5; ++i) {
    const int below = ply + 1 + i;
    const bool kept = ply <= 126 && below < PlyStackDepth;
    copy.Killers[i][0] = kept ? PlyStack[below].Killers[0] : 0;
    copy.Killers[i][1] = kept ? PlyStack[below].Killers[1] : 0;
  }
  copy.HistoryIndex = HistoryIndex;
  copy.HashDate = HashDate;
  copy.QuietStartAt = ListOffset(st, st.QuietStart);
  copy.CursorAt = ListOffset(st, st.Cursor);
}

void RestorePosition(const PositionCopy& copy, int ply) {
  Current = PlyStack + ply;
  MarkWritten(PlyStack + (ply + 5 < PlyStackDepth ? ply + 5 : PlyStackDepth - 1));
  PlyState& st = *Current;
  st = copy.Ply;
  st.QuietStart = copy.QuietStartAt >= 0 ? st.Moves + copy.QuietStartAt : nullptr;
  st.Cursor = copy.CursorAt >= 0 ? st.Moves + copy.CursorAt : nullptr;
  Board = copy.Board;
  std::memcpy(KeyHistory, copy.Keys, sizeof(uint64_t) * size_t(copy.HistoryIndex + 1));
  HistoryIndex = copy.HistoryIndex;
  HashDate = copy.HashDate;
  for (int i = 0; i < 5; ++i) {
    const int below = ply + 1 + i;
    if (ply > 126 || below >= PlyStackDepth) break;
    PlyStack[below].Killers[0] = copy.Killers[i][0];
    PlyStack[below].Killers[1] = copy.Killers[i][1];
  }
}
