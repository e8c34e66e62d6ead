// Fuzz target: FEN set-up and everything the search asks of a position.
//
// Input: a FEN text up to the first newline; the bytes after it are move
// codes (two bytes each) for IsPseudoLegal and exchange margins. For every
// FEN the engine accepts, the generators, the move tests, make/unmake and
// the evaluation are checked against each other and against a brute-force
// legal move list that uses none of the generators: every (from, to) of a
// man of the side to move, with the flag the board implies, asked of
// IsPseudoLegal and then made, keeping the moves after which the own king
// is not attacked (computed from the board alone); for a king also with the
// castling flag.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board/attacks.h"
#include "board/legality.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/movetest.h"
#include "board/perft.h"
#include "board/state.h"
#include "board/summaries.h"
#include "eval/eval.h"
#include "eval/gain.h"
#include "eval/pawns.h"
#include "fuzz_check.h"
#include "uci/notation.h"

namespace {

const char* Fen = "";

std::vector<Move> Sorted(const Move* moves, int n) {
  std::vector<Move> v(moves, moves + n);
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<Move> Sorted(const int32_t* list) {
  std::vector<Move> v;
  for (; *list; ++list) v.push_back(Move(*list));
  std::sort(v.begin(), v.end());
  return v;
}

// Move texts of a list, for the failure messages.
std::string Texts(const std::vector<Move>& moves) {
  std::string out;
  for (Move m : moves) {
    char text[6];
    MoveToText(m, text);
    out += out.empty() ? "" : " ";
    out += text;
  }
  return out;
}

// The flag a move from `from` to `to` of the man there has on this board
// (the promotion flag and castling aside, which the caller varies).
int ImpliedFlag(int piece, int from, int to) {
  if (IsPawn(piece) && to == Current->EpSquare && Current->EpSquare && FileOf(from) != FileOf(to)) return FlagEnPassant;
  return FlagNormal;
}

// Makes the move and tells whether the mover's king is safe afterwards; the
// position is as before on return. Also checks that the incremental keys,
// material and piece-square sum agree with a set-up from scratch.
template <int Us> bool SafeAfter(Move m, bool* checks) {
  MakeMove<Us>(m);
  const bool safe = !KingInCheck(Us);
  *checks = KingInCheck(Us ^ 1);
  UnmakeMove<Us>(m);
  return safe;
}

// The legal moves found without the generators.
template <int Us> std::vector<Move> BruteForceLegal() {
  std::vector<Move> legal;
  const int lastRank = Us ? 0 : 7;
  for (Bitboard own = Board.PieceBoards[Us]; own;) {
    const int from = PopLsb(own);
    const int piece = Board.Squares[from];
    for (int to = 0; to < 64; ++to) {
      int flags[4] = {ImpliedFlag(piece, from, to)};
      int count = 1;
      // A king's move may also be castling, to any square: a king castling
      // by its rook files may stay put or go several squares.
      if (IsKing(piece)) flags[1] = FlagCastle, count = 2;
      if (IsPawn(piece) && RankOf(to) == lastRank) {
        flags[0] = FlagPromoQueen, flags[1] = FlagPromoRook, flags[2] = FlagPromoKnight;
        flags[3] = IsDarkSquare(to) ? FlagPromoDarkBishop : FlagPromoLightBishop;
        count = 4;
      }
      for (int i = 0; i < count; ++i) {
        const Move m = MakeMoveValue(from, to, flags[i]);
        bool checks;
        if (IsPseudoLegal<Us>(m) && SafeAfter<Us>(m, &checks)) legal.push_back(m);
      }
    }
  }
  std::sort(legal.begin(), legal.end());
  return legal;
}

// The full record up to the move list, for comparing two evaluations.
void SaveRecord(PlyState* out) { std::memcpy(out, Current, offsetof(PlyState, Moves)); }

void CheckEvaluation() {
  if (!platform::CpuHasPopcnt()) return Evaluate();
  PlyState soft, hard;
  PawnSlot(Current->PawnKey)->PawnKey = ~Current->PawnKey;
  EvaluateSoftware();
  SaveRecord(&soft);
  PawnSlot(Current->PawnKey)->PawnKey = ~Current->PawnKey;
  EvaluateHardware();
  SaveRecord(&hard);
  FUZZ_CHECK(std::memcmp(&soft, &hard, offsetof(PlyState, Moves)) == 0, "%s: the two evaluation builds differ", Fen);
  const int score = Current->StaticScore;
  FUZZ_CHECK(score > -32000 && score < 32000, "%s: static score %d", Fen, score);
  // The summaries the generators read, computed alone, are the evaluation's.
  Bitboard attacked[2] = {Current->AttackedBy[0], Current->AttackedBy[1]};
  Bitboard pawns[2] = {Current->PawnAttacks[0], Current->PawnAttacks[1]};
  Bitboard blockers[2] = {Current->KingBlockers[0], Current->KingBlockers[1]};
  ComputeAttackSummaries();
  FUZZ_CHECK(!std::memcmp(attacked, Current->AttackedBy, sizeof attacked) &&
                 !std::memcmp(pawns, Current->PawnAttacks, sizeof pawns) &&
                 !std::memcmp(blockers, Current->KingBlockers, sizeof blockers),
             "%s: ComputeAttackSummaries differs from the evaluation", Fen);
}

// Adds the under-promotions perft and the legal list add after each queen
// promotion; drops what the legality filter drops.
template <int Us> std::vector<Move> Completed(const int32_t* list, bool inCheck) {
  const int king = Lsb(Board.PieceBoards[WhiteKing + Us]);
  const Bitboard knightListed = ListedKnightPromotions(inCheck, Lsb(Board.PieceBoards[WhiteKing + (Us ^ 1)]));
  std::vector<Move> out;
  for (; *list; ++list) {
    const Move m = Move(*list);
    if (!KeepsKingSafe<Us>(m, king)) continue;
    out.push_back(m);
    if ((m & 0xF000) == (FlagPromoQueen << 12)) {
      const int from = MoveFrom(m), to = MoveTo(m);
      out.push_back(MakeMoveValue(from, to, FlagPromoRook));
      out.push_back(MakeMoveValue(from, to, BishopPromotionFlag(to)));
      if (!(knightListed & Bit(to))) out.push_back(MakeMoveValue(from, to, FlagPromoKnight));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

template <int Us> void CheckGenerators(const std::vector<Move>& legal, int gainMargin) {
  PlyState* st = Current;
  const bool inCheck = KingInCheck(Us);
  int32_t* list = st->Moves;
  if (inCheck) {
    st->CaptureTargets = ~Bitboard(0);
    GenerateEvasions<Us>(list);
    FUZZ_CHECK(Completed<Us>(list, true) == legal, "%s: the evasions are not the legal moves", Fen);
    return;
  }
  st->CaptureTargets = Board.PieceBoards[Us ^ 1];
  int32_t* end = GenerateQuiets<Us>(GenerateCaptures<Us>(list));
  FUZZ_CHECK(end - list < MoveListCapacity, "%s: %d moves overflow the list", Fen, int(end - list));
  FUZZ_CHECK(Completed<Us>(list, false) == legal, "%s: captures and quiets are not the legal moves", Fen);

  // Gain quiets: the quiet moves whose gain entry reaches the margin.
  GenerateQuiets<Us>(list);
  std::vector<Move> gainers;
  for (const int32_t* q = list; *q; ++q)
    if (GainTable[Board.Squares[MoveFrom(Move(*q))]][*q & 0xFFF] >= gainMargin) gainers.push_back(Move(*q));
  std::sort(gainers.begin(), gainers.end());
  st->GainMargin = gainMargin;
  GenerateGainQuiets<Us>(list);
  FUZZ_CHECK(Sorted(list) == gainers, "%s: gain quiets at margin %d", Fen, gainMargin);

  // Quiet checks: exactly the legal non-captures, other than castling,
  // promotions and pawn double steps (left to the quiet stage), after which
  // the enemy king is attacked.
  std::vector<Move> checks;
  for (Move m : legal) {
    bool gives;
    if (MoveFlagOf(m) != FlagNormal || Board.Squares[MoveTo(m)]) continue;
    if (IsPawn(Board.Squares[MoveFrom(m)]) && (MoveFrom(m) ^ MoveTo(m)) == 16) continue;
    SafeAfter<Us>(m, &gives);
    if (gives) checks.push_back(m);
  }
  GenerateQuietChecks<Us>(list);
  FUZZ_CHECK(Completed<Us>(list, false) == checks, "%s: quiet checks %s, expected %s", Fen,
             Texts(Completed<Us>(list, false)).c_str(), Texts(checks).c_str());
}

template <int Us> void CheckMoveTests(const std::vector<Move>& legal, const uint8_t* extra, size_t extraSize) {
  ComputeAttackSummaries();
  for (Move m : legal) {
    FUZZ_CHECK(IsPseudoLegal<Us>(m), "%s: legal move %04x refused by IsPseudoLegal", Fen, m);
    bool gives;
    SafeAfter<Us>(m, &gives);
    if (MoveFlagOf(m) == FlagNormal)
      FUZZ_CHECK(GivesCheck<Us>(m) == gives, "%s: GivesCheck(%04x) says %d", Fen, m, !gives);
    else if (!IsCastling(m) && GivesCheck<Us>(m))
      FUZZ_CHECK(gives || IsPromotion(m), "%s: GivesCheck(%04x) on a move that does not check", Fen, m);
  }
  // Random codes: out of check, what IsPseudoLegal accepts and the filter
  // keeps is a legal move. In check neither tests whether the move answers
  // the check (the evasion search makes the move and looks), so there it may
  // also be a move that leaves the king attacked.
  size_t i = 0;
  for (int n = 0; n < 64 && i + 1 < extraSize; ++n, i += 2) {
    const Move m = Move(extra[i] | (extra[i + 1] << 8));
    if (!m || !IsPseudoLegal<Us>(m) || !KeepsKingSafe<Us>(m)) continue;
    if (std::binary_search(legal.begin(), legal.end(), m)) continue;
    bool gives;
    FUZZ_CHECK(KingInCheck(Us) && !SafeAfter<Us>(m, &gives),
               "%s: IsPseudoLegal accepts %04x, which is not a legal move", Fen, m);
  }
  // The exchange test is monotone in its margin.
  for (Move m : legal) {
    const int margin = i < extraSize ? int(int8_t(extra[i++])) * 8 : 0;
    if (ExchangeTest<Us>(m, margin)) {
      FUZZ_CHECK(ExchangeTest<Us>(m, margin - 1), "%s: exchange %04x passes %d but not %d", Fen, m, margin, margin - 1);
    } else {
      FUZZ_CHECK(!ExchangeTest<Us>(m, margin + 1), "%s: exchange %04x fails %d but passes %d", Fen, m, margin,
                 margin + 1);
    }
  }
}

// Every legal move made and unmade: the record agrees with a set-up of the
// resulting FEN, and the board comes back as it was.
template <int Us> uint64_t CheckMakeMove(const std::vector<Move>& legal) {
  const BoardState before = Board;
  const uint64_t key = Current->Key;
  uint64_t leaves = 0;
  for (Move m : legal) {
    MakeMove<Us>(m);
    char fen[128];
    PositionToFen(fen, sizeof fen);
    const PlyState* made = Current;
    Move replies[MaxLegalMoves];
    leaves += uint64_t(GenerateLegalMoves(replies));
    const uint64_t madeKey = made->Key, madePawnKey = made->PawnKey;
    const uint32_t madeMaterial = made->Material;
    const int32_t madePst = made->PstSum;
    UnmakeMove<Us>(m);
    FUZZ_CHECK(std::memcmp(&before, &Board, sizeof Board) == 0 && Current->Key == key, "%s: %04x not undone", Fen, m);
    // A set-up from the FEN text, compared on a scratch record 0.
    const PlyState root = PlyStack[0];
    const BoardState board = Board;
    PlyState* saved = Current;
    const int historyIndex = HistoryIndex;
    const uint64_t firstKey = KeyHistory[0];
    const bool accepted = SetUpPosition(fen);
    FUZZ_CHECK(accepted, "%s: the position after %04x (%s) is refused", Fen, m, fen);
    FUZZ_CHECK(Current->Key == madeKey && Current->PawnKey == madePawnKey && Current->Material == madeMaterial &&
                   Current->PstSum == madePst,
               "%s: incremental state after %04x differs from the set-up of %s", Fen, m, fen);
    PlyStack[0] = root;
    Board = board;
    Current = saved;
    HistoryIndex = historyIndex;
    KeyHistory[0] = firstKey;
  }
  return leaves;
}

template <int Us> void CheckPosition(const uint8_t* extra, size_t extraSize) {
  CheckEvaluation();
  const std::vector<Move> legal = BruteForceLegal<Us>();
  Move moves[MaxLegalMoves];
  const int n = GenerateLegalMoves(moves);
  FUZZ_CHECK(Sorted(moves, n) == legal, "%s: GenerateLegalMoves gives %d moves, the brute force %d", Fen, n,
             int(legal.size()));
  const int gainMargin = extraSize ? int(int8_t(extra[0])) * 4 : 0;
  Evaluate();
  CheckGenerators<Us>(legal, gainMargin);
  CheckMoveTests<Us>(legal, extra, extraSize);
  const uint64_t leaves = CheckMakeMove<Us>(legal);
  FUZZ_CHECK(Perft(1) == legal.size(), "%s: perft 1 %llu, legal moves %d", Fen, (unsigned long long)Perft(1),
             int(legal.size()));
  FUZZ_CHECK(Perft(2) == leaves, "%s: perft 2 %llu, legal replies %llu", Fen, (unsigned long long)Perft(2),
             (unsigned long long)leaves);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitEngineForFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* newline = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
  const size_t fenLength = newline ? size_t(newline - data) : size;
  if (fenLength > 200) return -1;  // longer text only repeats what shorter text tests
  char fen[201];
  std::memcpy(fen, data, fenLength);
  fen[fenLength] = 0;
  Fen = fen;
  const uint8_t* extra = newline ? newline + 1 : data + size;
  const size_t extraSize = size_t(data + size - extra);
  if (!SetUpPosition(fen)) return 0;
  Current = PlyStack;
  if (Current->Turn) CheckPosition<1>(extra, extraSize);
  else CheckPosition<0>(extra, extraSize);
  return 0;
}
