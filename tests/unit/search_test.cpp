// The quiescence, scout, evasion and PV searches: their exits, bounds and
// stores, checked on small positions whose outcome is known by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/legality.h"
#include "board/makemove.h"
#include "search/search.h"
#include "search_setup.h"
#include "uci/engine.h"

namespace {

// The searches for the side to move at Current.
int Q(int alpha, int beta, int depth, uint32_t flags) {
  return Current->Turn ? Quiesce<1>(alpha, beta, depth, flags) : Quiesce<0>(alpha, beta, depth, flags);
}
int S(int beta, int depth, uint32_t flags) {
  return Current->Turn ? Scout<1>(beta, depth, flags) : Scout<0>(beta, depth, flags);
}
int Pv(int alpha, int beta, int depth) {
  return Current->Turn ? PvSearch<1>(alpha, beta, depth, 0) : PvSearch<0>(alpha, beta, depth, 0);
}

// Each search that tests the draw rules at its entry, on the position at
// Current with a wide window.
const struct {
  const char* name;
  int (*run)();
} DrawTestingSearches[] = {
    {"quiesce", [] { return Q(-500, 500, 1, ChildFlags); }},
    {"scout", [] { return S(50, 6, ChildFlags); }},
    {"pv", [] { return Pv(-500, 500, 6); }},
};

class Search : public SearchState {
 protected:
  const HashEntry* Entry() {
    const HashEntry* b = HashBucket(Current->Key);
    for (int i = 0; i < HashBucketEntries; ++i)
      if (b[i].KeyLow == uint32_t(Current->Key)) return b + i;
    return nullptr;
  }
  const PvHashEntry* PvEntry() {
    const PvHashEntry* b = PvHashBucket(Current->Key);
    for (int i = 0; i < HashBucketEntries; ++i)
      if (b[i].KeyLow == uint32_t(Current->Key)) return b + i;
    return nullptr;
  }
  void Play(const char* move) { MakeMoveFor(Current->Turn, M(move)); }
};

// Fool's mate: White to move is checkmated.
constexpr const char* Mated = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";
// Black to move has no legal move and is not in check.
constexpr const char* Stalemate = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";

TEST_F(Search, QuiesceStandsPatOnEvaluationPlusThree) {
  Root(StartFen);
  const int e = Current->StaticScore;
  EXPECT_EQ(Q(e + 2, e + 3, 1, 0), e + 3);
  EXPECT_EQ(NodeCount, 0u);
  // With nothing to capture or check, a higher window fails low to it.
  EXPECT_EQ(Q(e + 2, e + 40, 1, 0), e + 3);
}

TEST_F(Search, QuiesceDropsCaptureClassesBelowAlpha) {
  // White can take a pawn (b5), a knight (d5), a rook (f5) and a queen (h5)
  // and has no quiet check.
  const char* fen = "6k1/8/8/1p1n1r1q/P1P1P1P1/8/8/K7 w - - 0 1";
  const Bitboard pawns = 0x0000000200000000ull, minors = 0x0000000800000000ull;
  const Bitboard rooks = 0x0000002000000000ull, queens = 0x0000008000000000ull;
  const struct {
    int alpha;
    Bitboard targetsLeft;
    int atLeast;
  } cases[] = {
      {150, pawns | minors | rooks | queens, 3},  // 0 + 200 > 150: nothing removed
      {200, minors | rooks | queens, 200},       {600, rooks | queens, 500}, {1000, queens, 700}, {1400, 0, 1400},
  };
  for (const auto& c : cases) {
    Root(fen);
    NodeCount = 0;
    Current->StaticScore = 0;  // the margins, measured from a static 0
    const int v = Q(c.alpha, c.alpha + 1, 1, 0);
    const Bitboard black = Board.PieceBoards[Black] & ~Board.PieceBoards[BlackKing];
    EXPECT_EQ(Current->CaptureTargets & black, c.targetsLeft) << c.alpha;
    EXPECT_GE(v, c.atLeast) << c.alpha;
    if (!c.targetsLeft) {
      EXPECT_EQ(v, 1400);
      EXPECT_EQ(NodeCount, 0u) << "a capture was searched";
    }
  }
}

TEST_F(Search, QuiesceQuietHashMoveEndsANullWindowNode) {
  // A stored quiet refutation: with a null window above the stand-pat value
  // the node fails low at once (beta - 1); with a wider window the move is
  // searched.
  const struct {
    int above, width;
    bool searched;
  } cases[] = {{50, 1, false}, {50, 2, true}, {50, 30, true}};
  for (const auto& c : cases) {
    Root(StartFen);
    ClearHash();
    NodeCount = 0;
    const int e = Current->StaticScore;
    StoreLower(M("g1f3"), e - 100, 1);
    const int alpha = e + c.above, beta = alpha + c.width;
    const int v = Q(alpha, beta, 1, FlagQuiesceHash);
    EXPECT_EQ(NodeCount > 0, c.searched) << c.width;
    if (!c.searched) {
      EXPECT_EQ(v, beta - 1);
    }
  }
}

TEST_F(Search, RepeatedPositionIsADrawBeforeAnythingElse) {
  for (const auto& search : DrawTestingSearches) {
    Root(StartFen);
    for (const char* m : {"g1f3", "g8f6", "f3g1", "f6g8"}) Play(m);
    ASSERT_EQ(Current->FiftyCount, 4);
    const uint64_t nodes = NodeCount;
    EXPECT_EQ(search.run(), 0) << search.name;
    EXPECT_EQ(NodeCount, nodes) << search.name;
  }
}

TEST_F(Search, FiftyMoveDrawFromCountOneHundredAndOne) {
  // White takes the rook and wins; with 100 reversible plies behind the
  // position that capture still counts, from 101 on the game is drawn.
  const char* fen = "4k3/8/8/8/8/8/3Q3r/4K3 w - - 0 1";
  const struct {
    int count;
    bool drawn;
  } cases[] = {{100, false}, {101, true}, {102, true}};
  for (const auto& c : cases) {
    for (const auto& search : DrawTestingSearches) {
      Root(fen);
      ClearHash();
      // A game history of distinct positions behind the root, as long as
      // the count says.
      constexpr int Behind = 120;
      for (int i = 0; i < Behind; ++i) KeyHistory[i] = ~Current->Key - uint64_t(i);
      KeyHistory[Behind] = Current->Key;
      HistoryIndex = Behind;
      Current->FiftyCount = uint8_t(c.count);
      const uint64_t nodes = NodeCount;
      const int v = search.run();
      if (c.drawn) {
        EXPECT_EQ(v, 0) << search.name << " " << c.count;
        EXPECT_EQ(NodeCount, nodes) << search.name << " " << c.count;
      } else {
        EXPECT_GE(v, 50) << search.name << " " << c.count;  // the win (beta of scout)
      }
    }
  }
}

TEST_F(Search, QuiesceEvasionMatedOrDeltaBound) {
  Root(Mated);
  const int e = Current->StaticScore;
  // Evaluation well above alpha: all evasions are generated, none exists.
  EXPECT_EQ(Q(e - 20, e + 20, 1, 0), -MateValue);
  // At or below: only captures are looked for, and the bound comes back.
  const int v = Q(e - 5, e + 20, 1, 0);
  EXPECT_GE(v, e - 10);
  EXPECT_LE(v, e - 5);
}

TEST_F(Search, ScoutStalemateAndFutileNodes) {
  const struct {
    int beta, depth, expected;
  } cases[] = {
      {0, 4, 0},       // stalemate: both bounds 0 at depth 127
      {500, 4, 328},   // futile: no captures or checks, the pawn bound e + 32 d + 200
      {150, 4, 102},   // futile: the futility margin e + 70 + 8 d
      {300, 9, 206},   // ... + 32 (d - 7) from depth 8 on
      {500, 10, 499},  // futile at depth >= 10: beta - 1
  };
  for (const auto& c : cases) {
    Root(Stalemate);
    ClearHash();
    ASSERT_EQ(Current->StaticScore, 0);
    EXPECT_EQ(S(c.beta, c.depth, ChildFlags), c.expected) << c.beta << " " << c.depth;
    const HashEntry* h = Entry();
    ASSERT_NE(h, nullptr);
    if (c.beta == 0) {
      EXPECT_EQ(h->LowDepth, 127);
      EXPECT_EQ(h->HighDepth, 127);
      EXPECT_EQ(h->Low, 0);
      EXPECT_EQ(h->High, 0);
    } else {
      EXPECT_EQ(h->LowDepth, 0);
      EXPECT_EQ(h->HighDepth, c.depth);
      EXPECT_EQ(h->High, c.expected);
    }
  }
}

TEST_F(Search, ScoutMateDistanceBounds) {
  Root(StartFen);
  PlyStack[100] = PlyStack[0];
  Current = &PlyStack[100];
  EXPECT_EQ(S(-32700, 6, ChildFlags), -32700);  // mated here already reaches beta
  EXPECT_EQ(S(32700, 6, ChildFlags), 32699);    // mating from here cannot reach it
  EXPECT_EQ(NodeCount, 0u);
  Current = PlyStack;
}

TEST_F(Search, ScoutFailsHardFromDepthTen) {
  // King and pawns only (no null move), far ahead, and Black's pawn on its
  // seventh rank keeps the reverse-futility exit shut.
  const char* fen = "4k3/8/8/8/8/8/PPPP3p/7K w - - 0 1";
  const struct {
    int beta, depth;
    bool clipped;
  } cases[] = {{-300, 10, true}, {3000, 10, true}, {-300, 14, true},
               {3000, 14, true}, {-300, 8, false}, {3000, 8, false}};
  for (const auto& c : cases) {
    Root(fen);
    ClearHash();
    const int v = S(c.beta, c.depth, ChildFlags);
    const bool high = c.beta < 0;
    if (c.clipped) {
      EXPECT_EQ(v, high ? c.beta : c.beta - 1) << c.beta << " " << c.depth;
    } else if (high) {
      EXPECT_GT(v, c.beta) << c.depth;
    } else {
      EXPECT_LT(v, c.beta - 1) << c.depth;
    }
  }
}

TEST_F(Search, MoveTakingBackThePreviousOneIsNotSearched) {
  // White's last move was Nc3-b1; with beta > 0 the knight does not go back
  // to c3, while its other moves are searched.
  Root("8/8/8/8/3K4/2N5/8/7k w - - 0 1");
  Play("c3b1");
  Play("h1h2");
  Evaluate();
  ASSERT_LT(S(4, 12, FlagEvaluate | FlagNoNull), 4);
  for (const char* text : {"b1c3", "b1a3", "b1d2"}) {
    const Move m = M(text);
    MakeMoveFor(0, m);
    EXPECT_EQ(Entry() != nullptr, std::string(text) != "b1c3") << text;
    UnmakeMoveFor(0, m);
  }
}

TEST_F(Search, NullMoveStoreRules) {
  // White is a queen up: the null move fails high.
  const char* fen = "4k3/8/8/8/8/8/3Q4/4K3 w - - 0 1";
  Root(fen);
  const int beta = Current->StaticScore - 100;  // above the reverse-futility exit

  // Depth 11: the null move's value is stored with no move.
  int v = S(beta, 11, ChildFlags);
  const HashEntry* h = Entry();
  ASSERT_NE(h, nullptr);
  EXPECT_GE(v, beta);
  EXPECT_EQ(h->EntryMove, 0);
  EXPECT_EQ(h->LowDepth, 11);
  EXPECT_EQ(h->Low, v);
  EXPECT_EQ(PlyStack[1].LastMove, 0) << "the null move was not the last made at ply 1";

  // Depth 12 with a lower bound >= beta: the null move is tried and its
  // value returned without a store.
  Root(fen);
  ClearHash();
  StoreLower(M("d2d3"), beta + 10, 6);
  v = S(beta, 12, ChildFlags);
  h = Entry();
  EXPECT_GE(v, beta);
  EXPECT_EQ(h->LowDepth, 6);
  EXPECT_EQ(h->EntryMove, M("d2d3"));
  EXPECT_EQ(PlyStack[1].LastMove, 0);

  // Depth 12 without such a bound (and no iterative deepening, kept out by a
  // shallow upper bound): no null move; a real move fails high.
  Root(fen);
  ClearHash();
  StoreUpper(beta - 1, 6);
  v = S(beta, 12, ChildFlags);
  h = Entry();
  EXPECT_EQ(v, beta);
  EXPECT_NE(h->EntryMove, 0);
  EXPECT_EQ(h->LowDepth, 12);
}

TEST_F(Search, LateMovesAreReducedByTheLogOfTheirCount) {
  // King and knight against king: every move is quiet, scores tie, so the
  // picker hands them out largest move code first; all fail low against
  // beta 4 (every value is the static 0 plus at most the stand-pat 3). The
  // depth each was searched at shows in its child's entry.
  const char* fen = "8/8/8/8/3K4/8/8/1N5k w - - 0 1";
  for (const int depth : {12, 6}) {
    Root(fen);
    ClearHash();
    ResetHistory();
    ResetGainTable();
    std::memset(&PlyStack[1], 0, sizeof(PlyState) * (PlyStackDepth - 1));
    Move moves[MaxLegalMoves];
    const int n = GenerateLegalMoves(moves);
    std::sort(moves, moves + n, [](Move a, Move b) { return a > b; });
    ASSERT_LT(S(4, depth, FlagEvaluate | FlagNoNull), 4);
    const int limit = depth * depth / 6 + 3;
    for (int i = 0; i < n; ++i) {
      const int count = i + 1, full = depth - 2;
      int expected = count <= 3 ? full : std::max(3, full - (31 - __builtin_clz(unsigned(count))));
      if (count > limit) expected = 0;  // pruned
      MakeMoveFor(0, moves[i]);
      const HashEntry* h = Entry();
      const int searched = h ? std::max(h->LowDepth, h->HighDepth) : 0;
      UnmakeMoveFor(0, moves[i]);
      EXPECT_EQ(searched, expected) << "depth " << depth << " move " << count << " " << Text(moves[i]);
    }
  }
}

TEST_F(Search, EvasionSearchMatedOrDeltaBound) {
  for (const int depth : {2, 3, 4, 6}) {
    Root(Mated);
    const int e = Current->StaticScore;
    const int v = S(e + 100, depth, ChildFlags);
    if (depth > 3) {
      EXPECT_EQ(v, -MateValue);
    } else {
      // Shallow and below beta: only captures are generated, none exists, and
      // the delta bound comes back, still below beta.
      EXPECT_GE(v, e - 10) << depth;
      EXPECT_LT(v, e + 100) << depth;
    }
  }
}

TEST_F(Search, MatedBelowTheRootScoresItsPly) {
  // Fool's mate reached at ply 1 and at ply 4: each search of the mated
  // position returns ply - MateValue, and the mating side sees MateValue - 1.
  const struct {
    const char* fen;
    std::vector<const char*> moves;
  } cases[] = {
      {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2", {"d8h4"}},
      {StartFen, {"f2f3", "e7e5", "g2g4", "d8h4"}},
  };
  for (const auto& c : cases) {
    const int ply = int(c.moves.size());
    for (int search = 0; search < 4; ++search) {
      Root(c.fen);
      ClearHash();
      for (size_t i = 0; i + 1 < c.moves.size(); ++i) Play(c.moves[i]);
      Evaluate();
      if (search == 3) {
        // The mating side one ply above.
        EXPECT_EQ(Pv(-MateValue, MateValue, 4), MateValue - ply) << ply;
        continue;
      }
      Play(c.moves.back());
      ASSERT_EQ(CurrentPly(), ply);
      Evaluate();
      const int e = Current->StaticScore;
      int v = 0;
      if (search == 0) v = Q(e - 20, e + 20, 1, 0);  // hands over to the evasion search
      if (search == 1) v = S(e + 100, 6, ChildFlags);
      if (search == 2) v = Pv(-MateValue, MateValue, 4);
      EXPECT_EQ(v, ply - MateValue) << "ply " << ply << " search " << search;
    }
  }
}

TEST_F(Search, EvasionSearchHashCutoff) {
  // Black in check from the b5 bishop; a stored lower bound of 150 at full
  // depth answers beta 100 without a move.
  Root("4k3/8/8/1B6/8/8/8/4K3 b - - 0 1");
  StoreLower(M("e8e7"), 150, 8);
  EXPECT_EQ(S(100, 8, ChildFlags), 150);
  EXPECT_EQ(NodeCount, 0u);
  EXPECT_EQ(Current->BestMove, M("e8e7"));
}

TEST_F(Search, PvSearchMateAndStalemate) {
  Root(Mated);
  EXPECT_EQ(Pv(-MateValue, MateValue, 4), -MateValue);
  EXPECT_EQ(NodeCount, 0u);

  Root(Stalemate);
  EXPECT_EQ(Pv(-100, 100, 4), 0);
  const HashEntry* h = Entry();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->LowDepth, 127);
  EXPECT_EQ(h->HighDepth, 127);
  const PvHashEntry* p = PvEntry();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->PvDepth, 127);
  EXPECT_EQ(p->PvValue, 0);
  EXPECT_EQ(p->EntryMove, 0);
}

TEST_F(Search, PvHashEndsTheNodeOnlyWhileTheOptionIsOn) {
  const bool saved = PvHashOn;
  for (const bool on : {true, false}) {
    Root(StartFen);
    ClearHash();
    NodeCount = 0;
    StorePv(M("b1c3"), 77, 20, 0, 0);
    PvHashOn = on;
    const int v = Pv(-100, 100, 8);
    if (on) {
      EXPECT_EQ(v, 77);
      EXPECT_EQ(NodeCount, 0u);
      EXPECT_EQ(Current->BestMove, M("b1c3"));
    } else {
      EXPECT_NE(v, 77);
      EXPECT_GT(NodeCount, 0u);
    }
  }
  PvHashOn = saved;
}

TEST_F(Search, PvFailLowReturnsAlphaAndWritesNoPvEntry) {
  Root(StartFen);
  EXPECT_EQ(Pv(500, 600, 4), 500);
  const HashEntry* h = Entry();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->High, 500);
  EXPECT_EQ(h->HighDepth, 4);
  EXPECT_EQ(PvEntry(), nullptr);
  // A node that beats alpha writes its exact value and move.
  Root(StartFen);
  ClearHash();
  const int v = Pv(-100, 100, 4);
  const PvHashEntry* p = PvEntry();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->PvValue, v);
  EXPECT_EQ(p->PvDepth, 4);
  EXPECT_EQ(p->EntryMove, Current->BestMove);
  EXPECT_TRUE(IsLegalMove(p->EntryMove));
}

}  // namespace
