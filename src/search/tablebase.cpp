/*
 * Validates the table files in the configured folders, hands the accepted folders to the prober,
 * and turns its answers into search values, hash entries and an ordered root move list. The master
 * applies options and publishes them in the shared area; a child copies them from there and opens
 * the tables itself. TbOpen sets TbCardinality, the gate for the probes that follow. In-search
 * probes read the position at Current and store a verdict as a hash bound, while the root ranking
 * leaves its groups in two arrays that TbRootGroup reads afterwards. Without TARQ_SYZYGY, stubs
 * keep TbCardinality at 0.
 */
#include "search/tablebase.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "search/frontend.h"
#include "search/hash.h"
#include "search/node.h"
#include "search/root.h"
#include "smp/pool.h"
#include "smp/process_role.h"
#include "smp/shared_area.h"

#ifdef TARQ_SYZYGY
#include <tbprobe.h>
#endif

char SyzygyPath[TbPathCapacity];
char TbPendingPath[TbPathCapacity];
bool TbReopen;
int SyzygyProbeDepth = 1;
bool Syzygy50MoveRule = true;
int SyzygyProbeLimit = 7;
int TbCardinality;
int TbRootGroups;

namespace {
// Parallel arrays: entry i of both describes the i-th kept root move, and the first TbRootGroups
// entries are valid. 256 entries suffice, since no chess position has that many legal moves.
uint16_t GroupMove[256];
uint8_t GroupOf[256];
}  // namespace

// Compares the low 16 bits, so whatever a caller packs above the move is ignored. A move not in
// the list gets 0, the same answer as a move of the best group.
int TbRootGroup(uint32_t move) {
  for (int i = 0; i < TbRootGroups; ++i)
    if (GroupMove[i] == (move & 0xFFFF)) return GroupOf[i];
  return 0;
}

namespace {

// Each process counts its hits on its own line of the shared area (or here,
// without a pool); the report adds them up.
uint64_t OwnHits;
// Returns a reference, so callers can add to it directly. A process increments its own counter and
// no other.
uint64_t& Hits() { return Shared ? Shared->Counters[ProcessIndex].TbHits : OwnHits; }

}  // namespace

void TbResetHits() {
  OwnHits = 0;
  if (Shared)
    for (PoolCounters& c : Shared->Counters) __atomic_store_n(&c.TbHits, uint64_t(0), __ATOMIC_RELAXED);
}

// Without a pool the single local counter is the total. With one, the sum is a snapshot: other
// processes may still be counting while it is taken.
uint64_t TbTotalHits() {
  if (!Shared) return OwnHits;
  uint64_t total = 0;
  for (const PoolCounters& c : Shared->Counters) total += __atomic_load_n(&c.TbHits, __ATOMIC_RELAXED);
  return total;
}

void TbApply() {
  if (TbReopen) {
    TbReopen = false;
    // The pending path must be copied before TbOpen, which reads SyzygyPath; the copy for the
    // children follows below, so they receive the new path.
    std::memcpy(SyzygyPath, TbPendingPath, sizeof SyzygyPath);
    TbOpen(true);
  }
  if (!Shared) return;
  Shared->SharedProbeDepth = SyzygyProbeDepth;
  Shared->SharedProbeLimit = SyzygyProbeLimit;
  Shared->SharedRule50 = Syzygy50MoveRule;
  std::memcpy(Shared->SharedSyzygyPath, SyzygyPath, sizeof SyzygyPath);
}

// Needs the shared area to exist. The probe limit is taken over before TbOpen, which caps
// TbCardinality with it.
void TbAdopt() {
  SyzygyProbeDepth = Shared->SharedProbeDepth;
  SyzygyProbeLimit = Shared->SharedProbeLimit;
  Syzygy50MoveRule = Shared->SharedRule50 != 0;
  std::memcpy(SyzygyPath, Shared->SharedSyzygyPath, sizeof SyzygyPath);
  SyzygyPath[sizeof SyzygyPath - 1] = 0;
  if (SyzygyPath[0]) TbOpen(false);
}

#ifndef TARQ_SYZYGY

void TbOpen(bool report) {
  TbCardinality = 0;
  if (report && SyzygyPath[0]) ReportNote("info string this build has no tablebase prober; SyzygyPath not used");
}
bool TbProbeWdl(int&) { return false; }
bool TbProbeNode(int, int, int, int&) { return false; }
int TbRankRootList(uint32_t*, int n, int) { return n; }
void TbProbeCommand() { ReportNote("info string this build has no tablebase prober"); }

#else

namespace {

// What the prober's files start with (little-endian), by suffix.
constexpr uint32_t WdlMagic = 0x5d23e871, DtzMagic = 0xa50c66d7;
constexpr int MaxMen = 7;

// The folders handed to the prober, separated as the system wants.
char Accepted[TbPathCapacity];

// Running totals for one folder, filled by CheckEntry. The counts cover files that passed the
// checks, and largest is the most men of a WDL file among them.
struct FolderScan {
  const char* folder;
  bool report;
  bool unsafe;  // an entry the prober must not open (a pipe, a device)
  int wdl, dtz, largest;
};

// A table's file name: K[QRBNP]*vK[QRBNP]* with 3 to 7 men, then .rtbw or
// .rtbz. Returns the men (0 when it is no table name); wdl tells the kind.
int TableMen(const char* name, bool& wdl) {
  const size_t n = std::strlen(name);
  // The shortest valid name, such as KQvK.rtbw, has 9 characters; this also guarantees that the
  // suffix pointer below stays inside the name.
  if (n < 9 || n > 20) return 0;
  const char* suffix = name + n - 5;
  if (!std::strcmp(suffix, ".rtbw")) wdl = true;
  else if (!std::strcmp(suffix, ".rtbz")) wdl = false;
  else return 0;
  int men = 0, sides = 0;
  // A king counts where a side begins: at the start or right after the v. For KQvKR the men go 1,
  // 2, 3, 4 and sides ends at 2. A king elsewhere matches no branch and rejects the name.
  for (const char* p = name; p < suffix; ++p) {
    if (*p == 'K' && (p == name || p[-1] == 'v')) ++sides, ++men;
    else if (*p == 'v' && sides == 1 && p > name) continue;
    else if (std::strchr("QRBNP", *p) && sides) ++men;
    else return 0;
  }
  return sides == 2 && men >= 3 && men <= MaxMen ? men : 0;
}

// Called by ListFolder with the FolderScan as context. Names that are no table names are passed
// over silently; a bad table file is reported and not counted, but the folder stays usable unless
// unsafe is set.
void CheckEntry(const char* name, void* context) {
  FolderScan& scan = *static_cast<FolderScan*>(context);
  bool wdl = false;
  const int men = TableMen(name, wdl);
  if (!men) return;
  char path[TbPathCapacity + 64];
  // A semicolon as list separator marks Windows, where folder and file are joined by a backslash.
  const char separator = platform::FolderListSeparator() == ';' ? '\\' : '/';
  std::snprintf(path, sizeof path, "%s%c%s", scan.folder, separator, name);
  unsigned char head[16];
  uint64_t size = 0;
  const char* problem = nullptr;
  switch (platform::ReadFileStart(path, head, sizeof head, &size)) {
    case platform::FileCheck::Ok: break;
    case platform::FileCheck::Missing: return;
    case platform::FileCheck::NotRegular:
      scan.unsafe = true;
      problem = "is not a regular file";
      break;
    case platform::FileCheck::Unreadable: problem = "cannot be read"; break;
  }
  if (!problem) {
    // Built byte by byte so the value does not depend on the machine's byte order. It is compared
    // last, after the size tests have ruled out files too short to hold a header; 80 bytes, one
    // block plus the check sum, is the smallest size accepted.
    const uint32_t magic =
        uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
    // Every table file is a whole number of 64-byte blocks plus a 16-byte
    // check sum: anything else is cut short or no table.
    if (size == 0) problem = "is empty";
    else if (size < 80 || (size & 63) != 16) problem = "is truncated (its size is no table's)";
    else if (magic != (wdl ? WdlMagic : DtzMagic)) problem = "is not a table (wrong header)";
  }
  if (problem) {
    if (scan.report) ReportNote("info string tablebase file %s %s; not used", path, problem);
    return;
  }
  ++(wdl ? scan.wdl : scan.dtz);
  // DTZ files do not raise the limit, because in-search probes need WDL tables.
  if (wdl && men > scan.largest) scan.largest = men;
}

// Compares whole list entries by length and bytes, so /tb does not match /tb2. Two spellings of
// one folder count as different.
bool SameFolder(const char* a, size_t n, const char* list) {
  const char sep = platform::FolderListSeparator();
  for (const char* p = list; *p;) {
    const char* e = std::strchr(p, sep);
    const size_t m = e ? size_t(e - p) : std::strlen(p);
    if (m == n && !std::strncmp(a, p, n)) return true;
    if (!e) break;
    p = e + 1;
  }
  return false;
}

}  // namespace

void TbOpen(bool report) {
  TbCardinality = 0;
  Accepted[0] = 0;
  const char sep = platform::FolderListSeparator();
  int tables = 0, largest = 0;
  for (const char* p = SyzygyPath; *p;) {
    const char* e = std::strchr(p, sep);
    const size_t n = e ? size_t(e - p) : std::strlen(p);
    char folder[TbPathCapacity];
    std::memcpy(folder, p, n);
    folder[n] = 0;
    // Step past this entry before the tests below, so that every continue moves on to the next
    // folder.
    p = e ? e + 1 : p + n;
    if (!n) continue;
    if (SameFolder(folder, n, Accepted)) {
      if (report) ReportNote("info string tablebase folder %s given twice; used once", folder);
      continue;
    }
    FolderScan scan{folder, report, false, 0, 0, 0};
    if (!platform::ListFolder(folder, CheckEntry, &scan)) {
      if (report) ReportNote("info string tablebase folder %s cannot be opened; not used", folder);
      continue;
    }
    if (scan.unsafe) {
      if (report) ReportNote("info string tablebase folder %s holds a table name that is no file; not used", folder);
      continue;
    }
    if (!scan.wdl) {
      if (report) ReportNote("info string tablebase folder %s holds no table; not used", folder);
      continue;
    }
    const size_t used = std::strlen(Accepted);
    // The 2 leaves room for a separator and the terminating zero.
    if (used + n + 2 > sizeof Accepted) continue;
    if (used) Accepted[used] = sep;
    // Copies n + 1 bytes to bring the terminator along; the old terminator has just become the
    // separator.
    std::memcpy(Accepted + used + (used ? 1 : 0), folder, n + 1);
    tables += scan.wdl;
    if (scan.largest > largest) largest = scan.largest;
  }
  // The prober keeps its tables until told otherwise; an empty list frees them.
  tb_init(Accepted);
  std::fflush(stdout);
  if (Accepted[0]) {
    // The smaller of what the prober loaded and what the scan found, then capped by the option:
    // tables up to 6 men with a limit of 5 give 5, and a limit of 0 turns probing off.
    const int men = int(TB_LARGEST) < largest ? int(TB_LARGEST) : largest;
    TbCardinality = men < SyzygyProbeLimit ? men : SyzygyProbeLimit;
  }
  if (!report || !SyzygyPath[0]) return;
  if (!Accepted[0]) ReportNote("info string found no tablebases; tablebases off");
  else ReportNote("info string found %d tablebases with up to %d men in %s", tables, largest, Accepted);
}

namespace {

struct TbPosition {
  uint64_t white, black, kings, queens, rooks, bishops, knights, pawns;
  unsigned fifty, ep;
  bool whiteToMove;
};

// Bishops are kept on separate boards by square colour here and are merged for the prober. The
// en-passant square is passed on unconverted.
TbPosition ThisPosition() {
  const Bitboard* b = Board.PieceBoards;
  TbPosition t;
  t.white = b[0];
  t.black = b[1];
  t.kings = b[WhiteKing] | b[BlackKing];
  t.queens = b[WhiteQueen] | b[BlackQueen];
  t.rooks = b[WhiteRook] | b[BlackRook];
  t.bishops = b[WhiteLightBishop] | b[BlackLightBishop] | b[WhiteDarkBishop] | b[BlackDarkBishop];
  t.knights = b[WhiteKnight] | b[BlackKnight];
  t.pawns = b[WhitePawn] | b[BlackPawn];
  t.fifty = Current->FiftyCount;
  t.ep = Current->EpSquare;
  t.whiteToMove = Current->Turn == White;
  return t;
}

// Goes straight to the prober's implementation, which is told neither castling rights nor the
// fifty-move count; callers have to test those themselves.
unsigned ProbeWdlOf(const TbPosition& t) {
  return tb_probe_wdl_impl(t.white, t.black, t.kings, t.queens, t.rooks, t.bishops, t.knights, t.pawns, t.ep,
                           t.whiteToMove);
}

// Fathom's promotion codes 1..4 (queen, rook, bishop, knight) as the white
// piece code of ours, the bishop by the square it lands on.
int PromotionFlag(unsigned promotes, int to) {
  switch (promotes) {
    case 1: return FlagPromoQueen;
    case 2: return FlagPromoRook;
    case 3: return IsDarkSquare(to) ? FlagPromoDarkBishop : FlagPromoLightBishop;
    case 4: return FlagPromoKnight;
  }
  return 0;
}

// The four promotions of a pawn share both squares, so the piece decides between them; a plain
// move must carry promotion code 0.
bool SameMove(uint32_t ours, unsigned from, unsigned to, unsigned promotes) {
  if (MoveFrom(ours) != from || MoveTo(ours) != to) return false;
  return IsPromotion(ours) ? MoveFlagOf(ours) == PromotionFlag(promotes, int(to)) : promotes == 0;
}

// Filled by whichever root probe succeeds and overwritten by the next ranking.
TbRootMoves Ranked;

}  // namespace

bool TbProbeWdl(int& value) {
  const unsigned r = ProbeWdlOf(ThisPosition());
  if (r == TB_RESULT_FAILED) return false;
  ++Hits();
  // At ply 10 a win is worth 28990 and a loss -28990, so a win reached sooner scores higher.
  const int win = TbWinValue - CurrentPly();
  switch (r) {
    case TB_WIN: value = win; break;
    case TB_LOSS: value = -win; break;
    case TB_CURSED_WIN: value = Syzygy50MoveRule ? 0 : win; break;
    case TB_BLESSED_LOSS: value = Syzygy50MoveRule ? 0 : -win; break;
    default: value = 0;
  }
  return true;
}

// When it cannot rank, it returns n with the list and TbRootGroups untouched. With no tables
// TbCardinality is 0, and the two kings alone already exceed it.
int TbRankRootList(uint32_t* moves, int n, int keep) {
  if ((Current->Castling & 15) || PopCountSoft(Occupancy()) > TbCardinality) return n;
  const TbPosition t = ThisPosition();
  const bool repeated = node::Repeats();
  int ok = tb_probe_root_dtz(t.white, t.black, t.kings, t.queens, t.rooks, t.bishops, t.knights, t.pawns, t.fifty, 0,
                             t.ep, t.whiteToMove, repeated, Syzygy50MoveRule, &Ranked);
  if (!ok)
    ok = tb_probe_root_wdl(t.white, t.black, t.kings, t.queens, t.rooks, t.bishops, t.knights, t.pawns, t.fifty, 0,
                           t.ep, t.whiteToMove, Syzygy50MoveRule, &Ranked);
  if (!ok) return n;
  // Counts one hit per move ranked, not one for the whole call.
  Hits() += Ranked.size;
  // The rank of each move; one the prober does not list ranks lowest.
  constexpr int Unranked = -1 << 30;
  int rank[256];
  int best = Unranked;
  for (int i = 0; i < n; ++i) {
    rank[i] = Unranked;
    for (unsigned j = 0; j < Ranked.size; ++j) {
      const TbMove tm = Ranked.moves[j].move;
      if (SameMove(moves[i], TB_MOVE_FROM(tm), TB_MOVE_TO(tm), TB_MOVE_PROMOTES(tm))) rank[i] = Ranked.moves[j].tbRank;
    }
    if (rank[i] > best) best = rank[i];
  }
  // The best rank; MultiPV takes the next ranks too until it has its lines,
  // each rank after the better ones.
  uint32_t kept[256];
  int count = 0;
  // Takes whole ranks from the best down, so more than keep moves may remain. With ranks 1000,
  // 900, 1000, 0 and keep 3, the first pass keeps moves 1 and 3 as group 0, the second keeps move
  // 2 as group 1, and the last move is dropped.
  for (int level = best, group = 0;; ++group) {
    int next = Unranked;
    for (int i = 0; i < n; ++i) {
      if (rank[i] == level) {
        GroupMove[count] = uint16_t(moves[i]);
        GroupOf[count] = uint8_t(group);
        kept[count++] = moves[i];
      } else if (rank[i] < level && rank[i] > next) {
        next = rank[i];
      }
    }
    // Unranked never becomes next, so moves the prober did not list are dropped. If none was
    // matched, best itself is Unranked and all stay in group 0.
    if (count >= keep || next == Unranked) break;
    level = next;
  }
  for (int i = 0; i < count; ++i) moves[i] = kept[i];
  TbRootGroups = count;
  return count;
}

// The hit is counted even when the verdict does not end the node; value is written only when true
// is returned.
bool TbProbeNode(int alpha, int beta, int depth, int& value) {
  int v;
  if (!TbProbeWdl(v)) return false;
  // The tables' verdict holds at any depth: stored deeper than the search
  // that found it, so that later searches of the same depth take it, and
  // below a stalemate's exact depth.
  constexpr int StoreMargin = 12, DeepestStore = ExactDepth - 1;
  // A node at depth 20 is stored at 32, unless that reaches the cap.
  const int stored = depth + StoreMargin < DeepestStore ? depth + StoreMargin : DeepestStore;
  if (v > 0 && v > alpha) StoreLower(0, v, stored);
  else if (v < 0 && v < beta) StoreUpper(v, stored);
  else if (v == 0) StoreLower(0, 0, stored), StoreUpper(0, stored);
  else return false;
  value = v;
  return true;
}

void TbProbeCommand() {
  // Indexed by the prober's WDL codes, which run from loss at 0 to win at 4; the order must match.
  static const char* const Names[] = {"loss", "blessed-loss", "draw", "cursed-win", "win"};
  if (!TbCardinality || (Current->Castling & 15) || PopCountSoft(Occupancy()) > TbCardinality)
    return ReportNote("info string tbprobe: the position is not in the tables");
  const TbPosition t = ThisPosition();
  const unsigned wdl = ProbeWdlOf(t);
  static unsigned results[TB_MAX_MOVES];
  const unsigned root = tb_probe_root_impl(t.white, t.black, t.kings, t.queens, t.rooks, t.bishops, t.knights, t.pawns,
                                           t.fifty, t.ep, t.whiteToMove, results);
  if (wdl == TB_RESULT_FAILED || root == TB_RESULT_FAILED)
    return ReportNote("info string tbprobe: the tables give no answer");
  const unsigned rootWdl = TB_GET_WDL(root);
  // The prober gives the distance without a sign, so it is taken from the root verdict: a blessed
  // loss at distance 110 prints as -110. The root probe knows the fifty-move count, so its verdict
  // may differ from the plain WDL one.
  const int dtz = int(TB_GET_DTZ(root)) * (rootWdl > TB_DRAW ? 1 : rootWdl < TB_DRAW ? -1 : 0);
  ReportNote("info string tbprobe wdl %s dtz %d rootwdl %s", Names[wdl], dtz, Names[rootWdl]);
}

#endif
