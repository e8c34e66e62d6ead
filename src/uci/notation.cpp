#include "uci/notation.h"

#include <initializer_list>

#include "board/castling.h"
#include "board/legality.h"
#include "board/state.h"
#include "uci/engine.h"

void MoveToText(uint32_t move, char* text) {
  int from = MoveFrom(move), to = MoveTo(move);
  // Chess960 interfaces expect castling as the king taking its own rook.
  if (Chess960On && IsCastling(move))
    to = CastlingRookSquare(Current->Castling, RankOf(from) ? Black : White, FileOf(to) == 6);
  text[0] = char('a' + FileOf(from));
  text[1] = char('1' + RankOf(from));
  text[2] = char('a' + FileOf(to));
  text[3] = char('1' + RankOf(to));
  text[4] = 0;
  if (IsPromotion(move)) {
    static const char letter[16] = {0, 0, 0, 0, 'n', 0, 'b', 0, 'b', 0, 'r', 0, 'q', 0, 0, 0};
    text[4] = letter[MoveFlagOf(move)];
    text[5] = 0;
  }
}

static int ParseSquare(const char* t) {
  if (t[0] < 'a' || t[0] > 'h' || t[1] < '1' || t[1] > '8') return -1;
  return (t[0] - 'a') + 8 * (t[1] - '1');
}

// The castling a king's move text stands for, or 0: with "UCI_Chess960"
// the king taking its own castling rook; in either mode the king's move to
// its g- or c-file square on the back rank (it may stay put: "g1g1"), unless
// the same text is a legal step of the king, which it then means.
static Move CastlingFromText(int from, int to, int colour) {
  const int rank = RankOf(BackRank(colour));
  if (RankOf(from) != rank || RankOf(to) != rank) return 0;
  const int word = Current->Castling;
  if (Chess960On && Board.Squares[to] == WhiteRook + colour) {
    for (bool kingSide : {true, false})
      if ((word & (kingSide ? KingSideRight(colour) : QueenSideRight(colour))) &&
          CastlingRookSquare(word, colour, kingSide) == to)
        return MakeMoveValue(from, CastledKingSquare(colour, kingSide), FlagCastle);
    return 0;
  }
  if (to != CastledKingSquare(colour, true) && to != CastledKingSquare(colour, false)) return 0;
  if ((KingAttacks[from] & Bit(to)) && IsLegalMove(MakeMoveValue(from, to))) return 0;
  return MakeMoveValue(from, to, FlagCastle);
}

Move TextToMove(const char* text, int length) {
  if (length != 4 && length != 5) return 0;
  int from = ParseSquare(text), to = ParseSquare(text + 2);
  if (from < 0 || to < 0) return 0;
  int piece = Board.Squares[from];
  if (IsKing(piece) && length == 4)
    if (const Move castle = CastlingFromText(from, to, piece & 1)) return castle;
  if (from == to) return 0;
  int flag = 0;
  if (IsPawn(piece) && Current->EpSquare && to == Current->EpSquare) flag = FlagEnPassant;
  if (length == 5) {
    switch (text[4]) {
      case 'q': flag = FlagPromoQueen; break;
      case 'r': flag = FlagPromoRook; break;
      case 'n': flag = FlagPromoKnight; break;
      case 'b': flag = IsDarkSquare(to) ? FlagPromoDarkBishop : FlagPromoLightBishop; break;
      default: return 0;
    }
  }
  return MakeMoveValue(from, to, flag);
}
