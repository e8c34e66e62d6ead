// "d": the board as text, its FEN, keys, material index and piece-square sum.
#include "board/position.h"
#include "board/state.h"
#include "eval/score.h"
#include "platform/platform.h"
#include "uci/engine.h"

// Draws the board into a local buffer from Board, then prints it with the FEN and the raw values
// of the ply record at Current, so both must describe the same position.
void PrintBoardCommand() {
  // Indexed by piece code, whose low bit is the colour: 2 gives 'P', 3 gives 'p'. Each colour has
  // two bishop codes sharing one letter.
  static const char letters[] = ". PpNnBbBbRrQqKk";
  // Eight ranks of 21 characters plus the terminator take 169 bytes.
  char out[2048];
  int n = 0;
  // White's side ends up at the bottom: the first square read is 7 * 8 + 0 = 56, a8.
  for (int rank = 7; rank >= 0; --rank) {
    out[n++] = ' ';
    for (int file = 0; file < 8; ++file) {
      out[n++] = ' ';
      out[n++] = letters[Board.Squares[rank * 8 + file]];
    }
    out[n++] = ' ', out[n++] = ' ', out[n++] = char('1' + rank), out[n++] = '\n';
  }
  out[n] = 0;
  char fen[128];
  PositionToFen(fen, sizeof fen, Chess960On);
  const PlyState& st = *Current;
  platform::Print("%s   a b c d e f g h\n\nFen: %s\n", out, fen);
  if (!PositionValid) platform::WriteLine("Position: none (the last position command was refused)");
  platform::Print("Key: %016llx %llu\nPawnKey: %016llx %llu\nMaterial: %08x %u%s\nPstSum: %08x (%d, %d)\n",
                  (unsigned long long)st.Key, (unsigned long long)st.Key, (unsigned long long)st.PawnKey,
                  (unsigned long long)st.PawnKey, st.Material, st.Material,
                  (st.Material & MaterialOverflow) ? " overflow" : "", uint32_t(st.PstSum), MgOf(st.PstSum),
                  EgOf(st.PstSum));
}
