/*
 * Converts between packed moves and coordinate text. Writing needs the move alone, while reading
 * takes castling and en passant from the board and Current, so the position must be the one the
 * move is played in. Reading checks the form of the text, not whether the move is legal.
 */
#include "uci/notation.h"

#include "board/state.h"

void MoveToText(uint32_t move, char* text) {
  int from = MoveFrom(move), to = MoveTo(move);
  text[0] = char('a' + FileOf(from));
  text[1] = char('1' + RankOf(from));
  text[2] = char('a' + FileOf(to));
  text[3] = char('1' + RankOf(to));
  text[4] = 0;
  if (IsPromotion(move)) {
    // Indexed by move flag; two flags give 'b' because bishop promotions are split by square
    // colour.
    static const char letter[16] = {0, 0, 0, 0, 'n', 0, 'b', 0, 'b', 0, 'r', 0, 'q', 0, 0, 0};
    text[4] = letter[MoveFlagOf(move)];
    text[5] = 0;
  }
}

static int ParseSquare(const char* t) {
  if (t[0] < 'a' || t[0] > 'h' || t[1] < '1' || t[1] > '8') return -1;
  return (t[0] - 'a') + 8 * (t[1] - '1');
}

Move TextToMove(const char* text, int length) {
  if (length != 4 && length != 5) return 0;
  int from = ParseSquare(text), to = ParseSquare(text + 2);
  if (from < 0 || to < 0 || from == to) return 0;
  int flag = 0;
  int piece = Board.Squares[from];
  if (IsKing(piece) && (to - from == 2 || from - to == 2)) flag = FlagCastle;
  // An EpSquare of 0 means that no en-passant capture is possible.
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
