// The searches below the root. Each exists once per side to move (Us = 0
// white, 1 black) and searches the replies with the other side's instance.
//
// Values are from the side to move's point of view and lie within
// -MateValue..MateValue; a side mated at ply p scores p - MateValue (p is the
// index of Current in the PlyStack). Depths count half plies (one ply = 2);
// depth 1 or less is the quiescence search.
#pragma once
#include <cstdint>

// A full window is -MateValue..MateValue.
constexpr int MateValue = 32760;
// Values beyond +-MateScoreLimit are mate scores: evaluations stay well
// inside it, mates within the ply limit well outside.
constexpr int MateScoreLimit = 30000;
constexpr bool IsMateScore(int v) { return v > MateScoreLimit || v < -MateScoreLimit; }
// The moves to the mate a mate score announces: positive when the side to
// move mates, negative when it is mated.
constexpr int MateInMoves(int v) { return v > 0 ? (MateValue + 1 - v) / 2 : -((v + MateValue + 1) / 2); }

// The ply limit: a node more than MaxSearchPly plies from the root returns
// its evaluation, so a search reaches no record beyond DeepestPly and the
// ply stack (PlyStackDepth records) keeps room for the null move's reply,
// which skips the test.
constexpr int MaxSearchPly = 125;
constexpr int DeepestPly = MaxSearchPly + 1;
// Iterations stay below this depth (64 plies): a depth limit (Control.maxDepth)
// there is none, and the last search's depth (LastDepth) there is no search
// to go by.
constexpr int DepthCeiling = 128;

// The flags word passed to every search.
// Bits 0-15: a move handed down (the first BestMove and hash-move hint of
// Scout and ScoutEvasion; the excluded move of the exclusion searches).
constexpr uint32_t FlagMoveMask = 0xFFFF;
// Bits 16-19: the extension, in half plies, that the move leading here got.
constexpr int FlagExtensionShift = 16;
constexpr uint32_t FlagExtensionMask = 0xF0000;
// The quiescence searches may probe the transposition table.
constexpr uint32_t FlagQuiesceHash = 0x100000;
// Test the fifty-move counter, repetitions, the mate-distance bounds and the
// ply limit at entry.
constexpr uint32_t FlagEntryTests = 0x200000;
// Evaluate at entry (not needed after a null move, which copies the negated
// score, nor when the caller has just evaluated).
constexpr uint32_t FlagEvaluate = 0x400000;
// No internal iterative deepening and no null move at this node.
constexpr int FlagNoNullShift = 23;
constexpr uint32_t FlagNoNull = 1u << FlagNoNullShift;
// Leave the killers alone (internal iterative deepening).
constexpr uint32_t FlagNoKillers = 0x1000000;
// An ordinary child: quiescence hash probes, entry tests and evaluation.
constexpr uint32_t ChildFlags = FlagQuiesceHash | FlagEntryTests | FlagEvaluate;
// The extension bits for a move extended by ext half plies.
constexpr uint32_t ExtensionFlags(int ext) { return uint32_t(ext) << FlagExtensionShift; }
// The flags of an ordinary child reached by a move extended by ext.
constexpr uint32_t ChildFlagsFor(int ext) { return ExtensionFlags(ext) | ChildFlags; }

// Fail-soft quiescence search of a position not in check (hands over to
// QuiesceEvasion when it is).
template <int Us> int Quiesce(int alpha, int beta, int depth, uint32_t flags);
// Quiescence search of a position in check.
template <int Us> int QuiesceEvasion(int alpha, int beta, int depth, uint32_t flags);

// Null-window search with the window (beta - 1, beta): a result >= beta is a
// lower bound, a result < beta an upper bound.
template <int Us> int Scout(int beta, int depth, uint32_t flags);
// The same question with the move in flags bits 0-15 left out (the singular
// test); stores nothing.
template <int Us> int ScoutExclude(int beta, int depth, uint32_t flags);
// Null-window search of a position in check.
template <int Us> int ScoutEvasion(int beta, int depth, uint32_t flags);
// ScoutExclude for a position in check.
template <int Us> int ScoutExcludeEvasion(int beta, int depth, uint32_t flags);

// Full-window search of a principal-variation node. Apart from the draw and
// ply-limit exits the result is never below alpha; a fail-high returns the
// first value >= beta.
template <int Us> int PvSearch(int alpha, int beta, int depth, uint32_t flags);
