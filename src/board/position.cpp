#include "board/position.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "board/attacks.h"
#include "board/castling.h"
#include "board/keys.h"
#include "board/state.h"
#include "board/tables.h"
#include "eval/score.h"
#include "search/hash.h"

namespace {

struct ParsedFen {
  uint8_t squares[64];
  int turn, castling, ep;
  int fifty, moveNumber;
};

// The field at p: its characters up to the next blank or the end.
size_t FieldLength(const char* p) {
  size_t n = 0;
  while (p[n] && p[n] != ' ' && p[n] != '\t') ++n;
  return n;
}

// A counter field of digits; false (and *value untouched) for anything else.
// Large values saturate at most.
bool ReadCounter(const char* p, size_t n, int most, int* value) {
  if (!n) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + (p[i] - '0');
    if (v > most) v = most;
  }
  *value = v;
  return true;
}

// What Parse had to read differently from what the text says.
char WarningText[160];

void Warn(const char* what, const char* p, size_t n, const char* used) {
  const size_t length = std::strlen(WarningText);
  std::snprintf(WarningText + length, sizeof WarningText - length, "%sFEN %s '%.*s' is not a number; %s is used",
                length ? "; " : "", what, n > 16 ? 16 : int(n), p, used);
}

const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// Leaves p just behind the board field. The squares must be zero on entry, because a digit only
// skips files and writes nothing.
const char* ParseBoardField(const char*& p, uint8_t* squares) {
  for (int rank = 7; rank >= 0; --rank) {
    int file = 0;
    while (file < 8) {
      char c = *p;
      if (c >= '1' && c <= '8') {
        file += c - '0';
        if (file > 8) return "a rank of the board field has more than 8 files";
      } else if (int code = FenLetterCode[uint8_t(c)]) {
        int s = rank * 8 + file;
        // The letter alone gives a bishop code 6 or 7, the light-square kind; on a dark square it
        // becomes 8 or 9, so a white bishop on c1 gets 8.
        if ((code == 6 || code == 7) && IsDarkSquare(s)) code += 2;
        squares[s] = uint8_t(code);
        ++file;
      } else {
        return c ? "unreadable board field" : "the board field is incomplete";
      }
      ++p;
    }
    if (rank > 0) {
      if (*p != '/') return "a rank of the board field has more than 8 files";
      ++p;
    }
  }
  if (*p && *p != ' ' && *p != '\t') return "unreadable board field";
  return nullptr;
}

// Men per side the rules allow: one king, at most 16 men, at most 8 pawns,
// and no more promoted pieces than missing pawns.
const char* CheckMen(const uint8_t* squares) {
  for (int c = 0; c < 2; ++c) {
    int count[16] = {};
    for (int s = 0; s < 64; ++s)
      if (squares[s] && (squares[s] & 1) == c) ++count[squares[s]];
    if (count[WhiteKing + c] != 1) return c ? "black must have exactly one king" : "white must have exactly one king";
    auto extra = [](int n, int normal) { return n > normal ? n - normal : 0; };
    int pawns = count[WhitePawn + c];
    int promoted = extra(count[WhiteQueen + c], 1) + extra(count[WhiteRook + c], 2) + extra(count[WhiteKnight + c], 2) +
                   extra(count[WhiteLightBishop + c] + count[WhiteDarkBishop + c], 2);
    if (pawns > 8 || pawns + promoted > 8)
      return c ? "black has more men than the rules allow" : "white has more men than the rules allow";
  }
  for (int s = 0; s < 64; ++s)
    if (IsPawn(squares[s]) && (RankOf(s) == 0 || RankOf(s) == 7)) return "a pawn stands on the first or last rank";
  return nullptr;
}

// The castling field: "-", or letters in any order, each one right. K, Q,
// k and q name the outermost rook of that side of the king on its back
// rank; a file letter (A-H for White, a-h for Black) names the rook on that
// file, the side being where it stands from the king. Every right needs its
// king on its back rank and its rook there; a side gets no two rights on
// one wing. Sides that castle the standard way (king on the e-file, rooks
// in the corners) keep a word without files. On a refusal *word is
// untouched and the reason is returned.
const char* ParseCastling(const char*& p, const uint8_t* sq, int* word) {
  static char reason[96];
  int rights = 0, rookFile[2][2] = {};  // [colour][king side]
  for (; *p && *p != ' ' && *p != '\t'; ++p) {
    const char c = *p;
    const int colour = c >= 'a' ? Black : White;
    const char lower = char(c | 0x20);
    const bool named = lower == 'k' || lower == 'q';
    if (!named && (lower < 'a' || lower > 'h')) {
      std::snprintf(reason, sizeof reason, "unreadable castling field: '%c'", c);
      return reason;
    }
    const char* side = colour ? "black" : "white";
    const int rank = colour ? 56 : 0, rook = WhiteRook + colour;
    int king = -1;
    for (int f = 0; f < 8; ++f)
      if (sq[rank + f] == WhiteKing + colour) king = rank + f;
    if (king < 0) {
      std::snprintf(reason, sizeof reason, "castling right %c: the %s king is not on its back rank", c, side);
      return reason;
    }
    int file = -1;
    if (named) {
      const int step = lower == 'k' ? -1 : 1;
      for (int f = lower == 'k' ? 7 : 0; f != FileOf(king); f += step)
        if (sq[rank + f] == rook) {
          file = f;
          break;
        }
      if (file < 0) {
        std::snprintf(reason, sizeof reason, "castling right %c: no %s rook on the %s side of the king", c, side,
                      lower == 'k' ? "king" : "queen");
        return reason;
      }
    } else {
      file = lower - 'a';
      if (sq[rank + file] != rook) {
        std::snprintf(reason, sizeof reason, "castling right %c: no %s rook on %c%c", c, side, lower,
                      colour ? '8' : '1');
        return reason;
      }
    }
    const bool kingSide = file > FileOf(king);
    const int right = kingSide ? KingSideRight(colour) : QueenSideRight(colour);
    if (rights & right) {
      std::snprintf(reason, sizeof reason, "castling right %c: a second %s right on the %s side", c, side,
                    kingSide ? "king" : "queen");
      return reason;
    }
    rights |= right;
    rookFile[colour][kingSide] = file;
  }
  int w = rights;
  for (int colour = 0; colour < 2; ++colour) {
    if (!(rights & RightsOf(colour))) continue;
    const bool standard = sq[BackRank(colour) + 4] == WhiteKing + colour &&
                          (!(rights & KingSideRight(colour)) || rookFile[colour][1] == 7) &&
                          (!(rights & QueenSideRight(colour)) || rookFile[colour][0] == 0);
    if (!standard) w |= CastlingFilesField(colour, rights, rookFile[colour][1], rookFile[colour][0]);
  }
  *word = w;
  return nullptr;
}

// The en-passant square counts only when a pawn of the side to move can
// actually capture there.
int ParseEpSquare(const char* p, const ParsedFen& f) {
  if (p[0] < 'a' || p[0] > 'h' || p[1] < '1' || p[1] > '8') return 0;
  int s = (p[0] - 'a') + 8 * (p[1] - '1');
  if (RankOf(s) != (f.turn ? 2 : 5)) return 0;
  // Flipping bit 3 steps one rank to the pawn that has just moved two squares: e6 (44) gives e5
  // (36), and e3 (20) gives e4 (28).
  int pawnSquare = s ^ 8;
  int ownPawn = WhitePawn + f.turn, enemyPawn = BlackPawn - f.turn;
  if (f.squares[s] || f.squares[pawnSquare] != enemyPawn) return 0;
  int origin = f.turn ? s - 8 : s + 8;  // the square the pawn came from
  if (f.squares[origin]) return 0;
  int file = FileOf(pawnSquare);
  bool left = file > 0 && f.squares[pawnSquare - 1] == ownPawn;
  bool right = file < 7 && f.squares[pawnSquare + 1] == ownPawn;
  // With no capturer the square is dropped, so ComputeState does not hash it and otherwise equal
  // positions keep equal keys. Whether the capturer is pinned is not looked at.
  return left || right ? s : 0;
}

const char* Parse(const char* fen, ParsedFen& f) {
  static char reason[64];
  std::memset(&f, 0, sizeof f);
  f.moveNumber = 1;
  WarningText[0] = 0;
  const char* p = SkipBlanks(fen);
  if (const char* e = ParseBoardField(p, f.squares)) return e;
  if (const char* e = CheckMen(f.squares)) return e;
  p = SkipBlanks(p);
  if (*p) f.turn = *p++ == 'b';
  p = SkipBlanks(p);
  size_t n = FieldLength(p);
  if (*p == '-' && n > 1) {
    std::snprintf(reason, sizeof reason, "unreadable castling field '%.*s'", n > 16 ? 16 : int(n), p);
    return reason;
  }
  if (*p == '-') ++p;
  else if (const char* e = ParseCastling(p, f.squares, &f.castling)) return e;
  p = SkipBlanks(p);
  n = FieldLength(p);
  const bool square = n == 2 && p[0] >= 'a' && p[0] <= 'h' && p[1] >= '1' && p[1] <= '8';
  if (n && !square && !(n == 1 && *p == '-')) {
    std::snprintf(reason, sizeof reason, "unreadable en-passant field '%.*s'", n > 16 ? 16 : int(n), p);
    return reason;
  }
  if (square) f.ep = ParseEpSquare(p, f);
  // The counters: a missing field reads as 0 and 1, a bad one too (with a
  // warning). Beyond FiftyCountCeiling every rule treats the clock alike.
  p = SkipBlanks(p + n);
  n = FieldLength(p);
  if (n && !ReadCounter(p, n, FiftyCountCeiling, &f.fifty)) Warn("half-move clock", p, n, "0");
  p = SkipBlanks(p + n);
  n = FieldLength(p);
  if (n && (!ReadCounter(p, n, MostMoveNumber, &f.moveNumber) || f.moveNumber == 0)) {
    f.moveNumber = 1;
    Warn("move number", p, n, "1");
  }
  return nullptr;
}

}  // namespace

void ComputeState() {
  AdvanceHashDateForSetUp();
  HistoryIndex = 0;
  PlyState& st = PlyStack[0];
  const ZobristKeySet& z = ZobristKeys;
  uint64_t key = z.PieceKeys[0][0];
  if (st.Turn) key ^= z.SideKey;
  key ^= z.CastlingKeys[st.Castling & CastlingRightBits];
  if (st.EpSquare) key ^= z.EpKeys[st.EpSquare & 7];
  uint64_t pawnKey = z.CastlingKeys[st.Castling & CastlingRightBits];
  for (auto& b : Board.PieceBoards) b = 0;
  uint32_t material = 0;
  PackedScore pst = 0;
  for (int s = 0; s < 64; ++s) {
    int c = Board.Squares[s];
    if (!c) continue;
    Board.PieceBoards[c] |= Bit(s);
    Board.PieceBoards[c & 1] |= Bit(s);
    key ^= z.PieceKeys[c][s];
    if (c < 4 || c >= 14) pawnKey ^= z.PieceKeys[c][s];
    material += MaterialIncrement[c];
    pst += PieceSquareTable[c][s];
  }
  Bitboard occ = Occupancy();
  for (int s = 0; s < 64; ++s)
    if (IsSlider(Board.Squares[s])) st.SliderAttacks[s] = SliderAttacksOf(Board.Squares[s], s, occ);
  if (!CountsFit(Board.PieceBoards)) material |= MaterialOverflow;
  st.Key = key;
  st.PawnKey = pawnKey;
  st.Material = material;
  st.PstSum = pst;
  st.Captured = 0;
  st.Killers[0] = st.Killers[1] = 0;
  st.FiftyCount = 0;
  st.ReversiblePlies = 0;
  KeyHistory[0] = key;
}

int FullMoveNumber = 1;

bool SetUpPosition(const char* fen, const char** error, const char** warning) {
  ParsedFen f;
  const char* reason = Parse(fen, f);
  if (!reason) {
    // The side not to move may not be in check: its king could be taken.
    BoardState saved = Board;
    std::memcpy(Board.Squares, f.squares, 64);
    for (auto& b : Board.PieceBoards) b = 0;
    for (int s = 0; s < 64; ++s)
      if (int c = f.squares[s]) Board.PieceBoards[c] |= Bit(s), Board.PieceBoards[c & 1] |= Bit(s);
    if (KingInCheck(f.turn ^ 1)) reason = "the side not to move is in check";
    // No move gives more than a double check. The evasion generator keeps
    // the king off the lines of two checkers only, so with a third it could
    // let the king step back along that one's line.
    const Bitboard king = Board.PieceBoards[WhiteKing + f.turn];
    if (!reason && PopCountSoft(AttackersTo(Lsb(king), Occupancy()) & Board.PieceBoards[f.turn ^ 1]) > 2)
      reason = "the side to move is in check from more than two men";
    Board = saved;
  }
  if (warning) *warning = WarningText[0] ? WarningText : nullptr;
  if (reason) {
    if (error) *error = reason;
    return false;
  }
  Current = PlyStack;
  std::memset(&Board, 0, sizeof Board);
  std::memset(&PlyStack[0], 0, sizeof(PlyState));
  std::memcpy(Board.Squares, f.squares, 64);
  PlyStack[0].Turn = uint8_t(f.turn);
  PlyStack[0].Castling = uint16_t(f.castling);
  PlyStack[0].EpSquare = uint8_t(f.ep);
  ComputeState();
  PlyStack[0].FiftyCount = uint8_t(f.fifty);
  FullMoveNumber = f.moveNumber;
  return true;
}

namespace {

// The letter of one right: the rook's file, or (unless rookFiles) K, Q, k
// or q when that rook is the outermost of its side of the king.
char CastlingLetter(int word, int colour, bool kingSide, bool rookFiles) {
  const int rook = CastlingRookSquare(word, colour, kingSide);
  const Bitboard rank = RankMask[colour ? 7 : 0];
  const Bitboard beyond = rank & (kingSide ? ~((Bit(rook) << 1) - 1) : Bit(rook) - 1);
  const bool outermost = !(beyond & Board.PieceBoards[WhiteRook + colour]);
  const char letter = !rookFiles && outermost ? (kingSide ? 'k' : 'q') : char('a' + FileOf(rook));
  return colour ? letter : char(letter - 'a' + 'A');
}

}  // namespace

void PositionToFen(char* out, size_t size, bool rookFiles) {
  static const char letters[] = "..PpNnBbBbRrQqKk";
  char buf[128];
  int n = 0;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      int c = Board.Squares[rank * 8 + file];
      if (!c) {
        ++empty;
        continue;
      }
      if (empty) buf[n++] = char('0' + empty), empty = 0;
      buf[n++] = letters[c];
    }
    if (empty) buf[n++] = char('0' + empty);
    if (rank) buf[n++] = '/';
  }
  const PlyState& st = *Current;
  buf[n++] = ' ';
  buf[n++] = st.Turn ? 'b' : 'w';
  buf[n++] = ' ';
  if (!(st.Castling & CastlingRightBits)) buf[n++] = '-';
  for (int colour = 0; colour < 2; ++colour)
    for (bool kingSide : {true, false})
      if (st.Castling & (kingSide ? KingSideRight(colour) : QueenSideRight(colour)))
        buf[n++] = CastlingLetter(st.Castling, colour, kingSide, rookFiles);
  buf[n++] = ' ';
  if (st.EpSquare) buf[n++] = char('a' + FileOf(st.EpSquare)), buf[n++] = char('1' + RankOf(st.EpSquare));
  else buf[n++] = '-';
  buf[n] = 0;
  std::snprintf(out, size, "%s %d %d", buf, st.FiftyCount, FullMoveNumber + (CurrentPly() + PlyStack[0].Turn) / 2);
}
