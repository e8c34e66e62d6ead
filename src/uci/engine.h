// The engine's front end: start-up, the command loop and its handlers, the
// settings (UCI options) only the front end reads, and the restart of the
// start-up sequence. What the front end sets for the other modules lives
// with them and is included here for the handlers: the search's settings
// and control flags (search/control.h), the hash size (search/hash.h), the
// pool size (smp/pool.h) and the process role (smp/process_role.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "search/control.h"
#include "search/hash.h"
#include "smp/pool.h"
#include "smp/process_role.h"

// Front-end settings, one copy per process.
extern bool LargePagesOn;    // "Large memory pages"
extern bool Chess960On;      // "UCI_Chess960": castling as the king taking its rook, FEN castling by rook files
extern bool ReallocateHash;  // the next start-up pass (re)allocates the hash tables
extern int StartCount;       // completed passes through the start-up sequence

// The board holds a position the engine may search. False after a refused
// "position" until the next valid one.
extern bool PositionValid;

// Builds every constant table (shared ones created by the master, opened by
// a child of MasterPid); stops the process when a shared table is missing.
void InitTables();

// Program entry; never returns.
[[noreturn]] void EngineMain(int argc, char** argv);

// Reads one line of standard input and executes it; ends the process with
// status 0 at the end of input, as "quit" does: a search in progress first
// stops and prints its report and best move.
void HandleCommand();
// Executes one command line (also used by tests and the start-up).
void ExecuteCommand(const char* line);

// New game: learning tables, ply records, hash (when clearHash), start
// position, search control state.
void NewGameReset(bool clearHash);

// Thrown by an option change that rebuilds the pool or the hash tables:
// caught at the restart point of the start-up sequence.
struct RestartRequest {};
// Such a change arrived during a search; it is carried out when the search
// has ended.
extern bool RestartPending;

// Input words (uci/words.cpp). A command line as the handlers see it: white
// space at either end dropped, every run of blanks and tabs inside one
// blank. Writes at most cap - 1 characters and the terminator; returns the
// length.
size_t NormaliseLine(const char* in, char* out, size_t cap);
// The words of a normalised line, one after the other.
struct Words {
  const char* p;
  const char* word = nullptr;
  size_t n = 0;
  bool Next();
  bool Is(const char* w) const;
};
// The n characters at a equal b, letters compared without case.
bool SameText(const char* a, size_t n, const char* b);
// A decimal integer: the leading number of the text (an optional sign, then
// digits; none read as 0), clamped to lo..hi. wellFormed: the text is that
// number and nothing else; clamped: the number lay outside lo..hi (digits
// beyond any field's range saturate instead of overflowing).
struct Number {
  int64_t value = 0;
  bool wellFormed = false;
  bool clamped = false;
};
Number ReadNumber(const char* text, size_t n, int64_t lo, int64_t hi);
// Unless the text was a number in range: an info string that says what was
// wrong with it and which value is used (what names the field).
void ReportNumber(const char* what, const char* text, size_t n, const Number& r);
// The next word of w read and reported so (a missing word reads as no
// digits); its value.
int64_t NextNumber(Words& w, const char* what, int64_t lo, int64_t hi);
// The leading number of the next word of w (a missing word reads as 0),
// clamped to lo..hi and not reported: the commands and command-line
// arguments that take whatever number leads their text.
int64_t NextLeadingNumber(Words& w, int64_t lo, int64_t hi);
// Of a whole text, such as a command-line argument.
int64_t LeadingNumber(const char* text, int64_t lo, int64_t hi);

// Command handlers, each in its own file.
void SetOptionCommand(const char* line);
// The option lines of the "uci" answer; spin lines give the default before
// the range, in the order of the protocol's own examples, which some client
// libraries insist on. Threads is announced with the running count as its
// default and the processors (at most 16) as its maximum.
void AnnounceOptions(int threads, int maxThreads);
void PositionCommand(const char* line);
void PrintBoardCommand();
void EvalCommand();
void GoCommand(const char* line);
void StopCommand();
void PonderHitCommand();
void EpdCommand(const char* line);
// "bench [depth] [soft]" (depth <= 0: the default; soft: the software
// population count); also "tarq bench [depth] [soft]".
// The command leaves a new game; RunBench alone leaves the tables as the
// last search left them (the command line exits after it).
void BenchCommand(const char* line);
void RunBench(int depth, bool softwareCount);
// "perft N" on the current position.
void PerftCommand(const char* line);
// "tarq perft N [FEN]": the same from the command line, then exit.
bool IsPerftCommandLine(int argc, char** argv);
[[noreturn]] void CommandLinePerft(int argc, char** argv);
// Plays one game move given as text on the root position; false (and an
// info string) when the move is not legal here.
bool PlayGameMove(const char* text, int length);
