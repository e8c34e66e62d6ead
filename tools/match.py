#!/usr/bin/env python3
"""Plays complete games between tarq and another UCI engine.

    python3 tools/match.py --games 20 --tc 2+0.1 --concurrency 2

The opponent is Debian's stockfish with UCI_LimitStrength at the given Elo
(raised to the lowest Elo it accepts), another engine (--opponent toga2
--elo 0 for Debian's toga2 at full strength), or, with --opponent-tarq, tarq
itself with options of its own (--opponent-option), for example four search
processes against one:

    python3 tools/match.py --option Threads=4 --opponent-tarq --opponent-option Threads=1

Each opening of the built-in list (tools/openings.txt) is
played twice, with the colours swapped. --book FILE takes the start positions
from a file of FENs (EPD lines) instead, and --chess960 plays them as Chess960
(Fischer random chess): every engine and the referee get UCI_Chess960, and
castling is written as the king taking its own rook:

    python3 tools/match.py --opponent-tarq --book tests/data/frc-openings.epd --chess960

--tarq-to-move plays each position of the book once instead, tarq the side
to move, and --expect win (or draw) makes the exit status 1 when tarq fails
to win (or loses) any of them: so the endgame tables are shown to convert
won positions and hold drawn ones (make tb-games), with --opponent-option
giving the opponent options of its own (its SyzygyPath, say):

    python3 tools/match.py --book tests/data/tb-wins.epd --tarq-to-move --expect win --elo 0 \
        --option SyzygyPath=tests/data/syzygy

The harness keeps both clocks: a
"go" carries wtime/btime/winc/binc, the time of a move runs from sending
"go" to reading "bestmove", and a side whose clock falls below zero loses
on time. --depth N searches every move to depth N instead: no clock is
kept, and two builds or two Threads settings differ only in what their
searches find, not in their speed. --opponent-tc gives the opponent a clock
of its own (time odds), for example what four times the thinking time is
worth to tarq, the most that four search processes could gain:

    python3 tools/match.py --opponent-tarq --tc 20+0.2 --opponent-tc 5+0.05

tarq's own reports are checked too: a move played from an unsearched root
(no principal variation and no nodes searched, while the position has more
than one legal move), a final "info" line before "bestmove" without its
depth or score, and a principal variation that goes on after a position
that repeats one of the game or of the line, or after the fifty-move rule,
are report faults. They do not end the game, but they count like faults in
the exit status.

Every move of both engines is checked against a referee, a separate
stockfish process that lists the legal moves of each position
("go perft 1") and gives its FEN and checkers ("d"). A move that is not
legal (also "0000" or a missing move while legal moves exist), an engine
that exits, and an engine that gives no "bestmove" within its remaining
time plus a margin are faults; so are a "bestmove" without a "go" and an
exit status other than 0 after "quit". Games end on checkmate, stalemate,
threefold repetition, the fifty-move rule, insufficient material, or as a
draw at the ply cap.

Each game starts both engines afresh and ends them with "quit". With
--keep-engines each of the games played at once keeps its two engine
processes from game to game, as match managers do: a game begins with
"ucinewgame" and "isready" to the processes of the last one, so whatever an
engine carries over between games acts too. An engine that faulted is
replaced by a new process; one that ended between games is a crash in the
game that finds it. The kept engines get "quit" after the last game.

One line per game, then a summary. The exit status is 1 when tarq had a
fault, 2 when the harness itself could not go on (no referee, an unusable
opening), 0 otherwise.
"""

import argparse
import os
import queue
import re
import sys
import threading
import time
from collections import Counter
from concurrent.futures import ThreadPoolExecutor, as_completed

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chesspos  # noqa: E402
import uci_engine  # noqa: E402
from uci_engine import find_engine, parse_info  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TARQ_DEFAULT = os.path.join(REPO, "build", "tarq")

def read_openings(path):
    """The opening lines of a file: one line of UCI moves a line; blank
    lines and those starting with "#" are skipped."""
    with open(path) as f:
        return [line.strip() for line in f if line.strip() and not line.lstrip().startswith("#")]


# Short opening lines from the start position, in UCI move text.
OPENINGS = read_openings(os.path.join(os.path.dirname(os.path.abspath(__file__)), "openings.txt"))

# Kinds of fault. Each one ends the game, lost by the side at fault, except
# a bad exit, which happens after the game.
ILLEGAL, TIME, CRASH, HANG, PROTOCOL, EXIT = (
    "illegal move", "time loss", "crash", "hang", "protocol fault", "bad exit")
FAULT_KINDS = (ILLEGAL, TIME, CRASH, HANG, PROTOCOL, EXIT)
# The longest a fixed-depth search may take before the engine counts as hung.
FIXED_DEPTH_LIMIT_S = 120.0
PLURAL = {ILLEGAL: "illegal moves", TIME: "time losses", CRASH: "crashes", HANG: "hangs",
          PROTOCOL: "protocol faults", EXIT: "bad exits"}

# Kinds of fault in tarq's reports; they do not end the game.
UNSEARCHED, INCOMPLETE, PV_PAST = (
    "unsearched root", "incomplete final report", "PV past the end of the game")
REPORT_KINDS = (UNSEARCHED, INCOMPLETE, PV_PAST)
REPORT_PLURAL = {UNSEARCHED: "moves from an unsearched root", INCOMPLETE: "incomplete final reports",
                 PV_PAST: "PVs past the end of the game"}

MOVE_RE = re.compile(r"^([a-h][1-8][a-h][1-8][nbrq]?): \d+$")


def find_stockfish():
    return find_engine("stockfish")


class HarnessError(Exception):
    """The harness cannot go on: a referee that does not answer, a bad opening."""


class EngineFault(Exception):
    def __init__(self, kind, message):
        super().__init__(message)
        self.kind = kind


class UciProcess(uci_engine.UciProcess):
    """One engine process, in a process group of its own (so that a kill
    ends its helpers too), its faults as EngineFault."""

    def __init__(self, argv, name):
        super().__init__(argv, name, new_session=True)

    def send(self, line):
        try:
            super().send(line)
        except uci_engine.UciClosed:
            raise EngineFault(CRASH, f"{self.name} closed its input ({self.status_text()})") from None
        except uci_engine.UciTimeout:
            raise EngineFault(HANG, f"{self.name} does not read its input") from None

    def readline(self, deadline):
        """The next line; EngineFault(CRASH) at the end of output,
        EngineFault(HANG) when `deadline` (a monotonic time) passes first."""
        try:
            line = super().readline(deadline - time.monotonic())
        except uci_engine.UciTimeout:
            raise EngineFault(HANG, f"{self.name} gave no answer in time") from None
        if line is None:
            raise EngineFault(CRASH, f"{self.name} closed its output ({self.status_text()})")
        return line

    def expect(self, prefix, timeout, forbidden=None):
        """Reads until a line starting with `prefix`; returns the lines read.
        A line starting with `forbidden` on the way is a protocol fault."""
        try:
            return self.read_until(prefix, timeout, forbidden)
        except uci_engine.UciProtocol as e:
            raise EngineFault(PROTOCOL, f"{self.name} wrote {e.line!r} while waiting for {prefix!r}") from None
        except uci_engine.UciClosed:
            raise EngineFault(CRASH, f"{self.name} closed its output ({self.status_text()})") from None
        except uci_engine.UciTimeout:
            raise EngineFault(HANG, f"{self.name} gave no answer in time") from None

    def stderr_tail(self, size=3000):
        return self.stderr_text()[-size:]


class Position:
    """What the referee says about a position."""

    def __init__(self, legal, fen, in_check):
        self.legal = legal          # set of UCI move texts
        self.fen = fen
        self.in_check = in_check

    @property
    def key(self):
        """Board, side, castling rights and en-passant square: equal keys are
        the same position for the repetition rule."""
        return " ".join(self.fen.split()[:4])

    @property
    def halfmove_clock(self):
        return int(self.fen.split()[4])


def insufficient_material(fen):
    """Neither side can mate: kings alone, one minor piece, or only bishops
    all on squares of one colour."""
    pieces = []
    for rank_index, rank in enumerate(fen.split()[0].split("/")):
        file_index = 0
        for c in rank:
            if c.isdigit():
                file_index += int(c)
                continue
            if c not in "kK":
                pieces.append((c.lower(), (rank_index + file_index) % 2))
            file_index += 1
    if any(p in "prq" for p, _ in pieces):
        return False
    if len(pieces) <= 1:
        return True
    return all(p == "b" for p, _ in pieces) and len({colour for _, colour in pieces}) == 1


def position_command(start_fen, moves):
    """The "position" line of a game from start_fen (None: the start position)."""
    start = f"position fen {start_fen}" if start_fen else "position startpos"
    return start + (" moves " + " ".join(moves) if moves else "")


def read_book(path):
    """The FENs of a file of EPD or FEN lines (the move counters default to 0 1);
    lines starting with "#" are skipped."""
    fens = []
    with open(path) as f:
        for line in f:
            if line.lstrip().startswith("#"):
                continue
            fields = line.split(";")[0].split()
            if len(fields) < 4:
                continue
            counters = fields[4:6] if len(fields) >= 6 and fields[4].isdigit() else ["0", "1"]
            fens.append(" ".join(fields[:4] + counters))
    return fens


class Referee:
    """A stockfish process that gives the legal moves, FEN and check status."""

    TIMEOUT = 10.0

    def __init__(self, path, chess960=False):
        try:
            self.uci = UciProcess([path], "referee")
            self.uci.send("uci")
            self.uci.expect("uciok", self.TIMEOUT)
            if chess960:
                self.uci.send("setoption name UCI_Chess960 value true")
        except (OSError, EngineFault) as e:
            raise HarnessError(f"referee {path} does not start: {e}")

    def examine(self, moves, start_fen=None):
        try:
            self.uci.send(position_command(start_fen, moves))
            self.uci.send("go perft 1")
            legal = set()
            for line in self.uci.expect("Nodes searched", self.TIMEOUT):
                m = MOVE_RE.match(line)
                if m:
                    legal.add(m.group(1))
            self.uci.send("d")
            fen = None
            lines = self.uci.expect("Checkers:", self.TIMEOUT)
            for line in lines:
                if line.startswith("Fen:"):
                    fen = line[4:].strip()
            checkers = lines[-1][len("Checkers:"):].strip()
        except EngineFault as e:
            raise HarnessError(f"referee failed: {e}")
        if fen is None or len(fen.split()) != 6:
            raise HarnessError(f"referee printed no FEN after moves {' '.join(moves)}")
        return Position(legal, fen, bool(checkers))

    def close(self):
        self.uci.quit(2.0)
        self.uci.close()


class Side:
    """A player: its command, the options it gets, and its name in reports."""

    def __init__(self, name, command, options=()):
        self.name = name
        self.command = [command] if isinstance(command, str) else list(command)
        self.options = list(options)    # (name, value) pairs


class EngineSlot:
    """The engine processes that one of the games played at once keeps from
    game to game: side name -> (UciProcess, the last Game it played)."""

    def __init__(self):
        self.engines = {}


class Game:
    def __init__(self, number, opening_index, tarq_white, opening=None, start_fen=None):
        self.number = number
        self.opening_index = opening_index
        self.start_fen = start_fen  # None: the start position
        self.opening_text = OPENINGS[opening_index] if opening is None else opening
        self.opening = self.opening_text.split()
        self.tarq_white = tarq_white
        self.moves = []
        self.result = None          # "1-0", "0-1", "1/2-1/2"
        self.reason = None
        self.faults = []            # (side name, kind, message)
        self.report_faults = []     # (kind, message) about tarq's reports
        self.report_moves = 0       # tarq moves whose reports were checked
        self.report = ""            # details of a fault
        self.fen = None
        self.seconds = 0.0
        self.clock_left = {}        # side name -> ms after its last move
        self.clock_low = {}         # side name -> the least ms left after a move
        self.error = None           # HarnessError text

    @property
    def first_mover(self):
        """0 when White moves first, 1 when the start FEN has Black to move."""
        return 1 if self.start_fen and self.start_fen.split()[1] == "b" else 0

    @property
    def tarq_score(self):
        if self.result == "1/2-1/2":
            return 0.5
        white_won = self.result == "1-0"
        return 1.0 if white_won == self.tarq_white else 0.0

    def movetext(self):
        out = []
        for i, move in enumerate(self.moves):
            out.append(f"{i // 2 + 1}. {move}" if i % 2 == 0 else move)
        return " ".join(out)

    def pgn(self, white, black):
        return (f'[Event "tarq match"]\n[Round "{self.number}"]\n[White "{white}"]\n'
                f'[Black "{black}"]\n[Result "{self.result or "*"}"]\n'
                f'[Termination "{self.reason}"]\n[PlyCount "{len(self.moves)}"]\n'
                + (f'[SetUp "1"]\n[FEN "{self.start_fen}"]\n' if self.start_fen else "") + "\n"
                f'{self.movetext()} {self.result or "*"}\n\n')


class Match:
    def __init__(self, tarq, opponent, referee_path, base_ms, inc_ms, margin_s=5.0,
                 max_plies=300, start_timeout=10.0, check_reports=True, chess960=False, depth=0,
                 opponent_tc=None, keep_engines=False):
        self.check_reports = check_reports
        # Engine processes kept between games (an EngineSlot per game played
        # at once), each game opened with "ucinewgame".
        self.keep_engines = keep_engines
        # A fixed depth for every move instead of the clocks: the sides
        # then differ only in what their searches find, not in their speed.
        self.depth = depth
        self.chess960 = chess960
        self.tarq = tarq
        self.opponent = opponent
        self.referee_path = referee_path
        self.base_ms = base_ms
        self.inc_ms = inc_ms
        # (base_ms, inc_ms) of the opponent's clock: tarq's unless given.
        self.opponent_tc = opponent_tc or (base_ms, inc_ms)
        self.margin_s = margin_s
        self.max_plies = max_plies
        self.start_timeout = start_timeout

    def start_engine(self, side):
        try:
            uci = UciProcess(side.command, side.name)
        except OSError as e:
            raise EngineFault(CRASH, f"{side.name} does not start: {e}")
        return uci

    def init_engine(self, uci, side):
        uci.send("uci")
        uci.expect("uciok", self.start_timeout)
        if self.chess960:
            uci.send("setoption name UCI_Chess960 value true")
        for name, value in side.options:
            uci.send(f"setoption name {name} value {value}")
        uci.send("isready")
        uci.expect("readyok", self.start_timeout, forbidden="bestmove")
        self.new_game(uci)

    def new_game(self, uci):
        uci.send("ucinewgame")
        uci.send("isready")
        uci.expect("readyok", self.start_timeout, forbidden="bestmove")

    def quit(self, game, uci):
        """Ends an engine that played `game` without a fault; an exit other
        than 0 after "quit" is a fault of that game. Returns its report, or
        "" after a clean exit."""
        status = uci.quit(self.start_timeout)
        report = ""
        if status != 0:
            what = ("no exit" if status is None else uci.status_text()) + " after quit"
            game.faults.append((uci.name, EXIT, f"{uci.name}: {what}"))
            report = self._fault_report(game, uci, f"{uci.name}: {what}")
            game.report += report
        uci.close()
        return report

    def release(self, slot):
        """Quits the engines a slot kept; (game, report) of each that then
        exited badly, the game being the last it played."""
        faulted = [(game, self.quit(game, uci)) for uci, game in slot.engines.values()]
        slot.engines.clear()
        return [(game, report) for game, report in faulted if report]

    def play(self, game, slot=None):
        """Plays a game; with a slot, its engines are taken from and given
        back to that slot."""
        started = time.monotonic()
        white, black = (self.tarq, self.opponent) if game.tarq_white else (self.opponent, self.tarq)
        sides = (white, black)
        procs = {}
        referee = None
        try:
            referee = Referee(self.referee_path, self.chess960)
            self._play(game, sides, procs, referee, slot)
        except HarnessError as e:
            game.error = str(e)
        finally:
            for side in sides:
                uci = procs.get(side.name)
                if uci is None:
                    continue
                if game.error is None and not any(f[0] == side.name for f in game.faults):
                    if slot is not None:
                        slot.engines[side.name] = (uci, game)
                        continue
                    self.quit(game, uci)
                uci.close()
            if referee:
                referee.close()
            game.seconds = time.monotonic() - started
        return game

    def _play(self, game, sides, procs, referee, slot):
        for side in sides:
            kept = slot.engines.pop(side.name, None) if slot is not None else None
            try:
                if kept:
                    procs[side.name] = kept[0]
                    self.new_game(kept[0])
                else:
                    procs[side.name] = uci = self.start_engine(side)
                    self.init_engine(uci, side)
            except EngineFault as e:
                return self._lose(game, sides.index(side), side, e, procs.get(side.name),
                                  "new game" if kept else "start")

        position = referee.examine([], game.start_fen)
        # The harness's own copy of the game, for the repetition keys and
        # the halfmove clock along the engines' principal variations.
        tracked = chesspos.Position.from_fen(game.start_fen or chesspos.START_FEN)
        history = []
        for move in game.opening:
            if move not in position.legal:
                raise HarnessError(f"opening {game.opening_index + 1} "
                                   f"({game.opening_text}): {move} is not legal")
            game.moves.append(move)
            history.append(tracked.key)
            tracked = tracked.play(move)
            position = referee.examine(game.moves, game.start_fen)

        seen = Counter([position.key])
        # Each colour's base time and increment.
        tc = [(self.base_ms, self.inc_ms) if side is self.tarq else self.opponent_tc for side in sides]
        clock = [float(tc[0][0]), float(tc[1][0])]
        while True:
            game.fen = position.fen
            mover = (len(game.moves) + game.first_mover) % 2
            if not position.legal:
                if position.in_check:
                    return self._end(game, "0-1" if mover == 0 else "1-0", "checkmate")
                return self._end(game, "1/2-1/2", "stalemate")
            if seen[position.key] >= 3:
                return self._end(game, "1/2-1/2", "threefold repetition")
            if position.halfmove_clock >= 100:
                return self._end(game, "1/2-1/2", "fifty-move rule")
            if insufficient_material(position.fen):
                return self._end(game, "1/2-1/2", "insufficient material")
            if len(game.moves) >= self.max_plies:
                return self._end(game, "1/2-1/2", f"adjudicated at {self.max_plies} plies")

            side = sides[mover]
            uci = procs[side.name]
            try:
                # An idle engine answers at once; a "bestmove" now would be
                # a second answer to the last "go".
                uci.send("isready")
                uci.expect("readyok", self.margin_s, forbidden="bestmove")
            except EngineFault as e:
                if e.kind == HANG:
                    e = EngineFault(HANG, f"{side.name} gave no readyok within "
                                          f"{self.margin_s:g} s while idle")
                return self._lose(game, mover, side, e, uci)
            try:
                uci.send(position_command(game.start_fen, game.moves))
                wtime, btime = (max(0, int(c)) for c in clock)
                if self.depth:
                    uci.send(f"go depth {self.depth}")
                else:
                    uci.send(f"go wtime {wtime} btime {btime} winc {tc[0][1]} binc {tc[1][1]}")
                sent = time.monotonic()
                deadline = sent + (FIXED_DEPTH_LIMIT_S if self.depth else clock[mover] / 1000.0 + self.margin_s)
                said = []
                while True:
                    line = uci.readline(deadline)
                    said.append(line)
                    if line.startswith("bestmove"):
                        break
                elapsed_ms = (time.monotonic() - sent) * 1000.0
            except EngineFault as e:
                if e.kind == HANG:
                    e = EngineFault(HANG, f"{side.name} gave no bestmove within its "
                                          f"{clock[mover]:.0f} ms + {self.margin_s:.0f} s")
                return self._lose(game, mover, side, e, uci)

            # A fixed-depth game charges nothing and gives nothing back.
            spent, earned = (0.0, 0) if self.depth else (elapsed_ms, tc[mover][1])
            clock[mover] -= spent
            game.clock_left[side.name] = clock[mover]
            game.clock_low[side.name] = min(clock[mover], game.clock_low.get(side.name, clock[mover]))
            if clock[mover] < 0:
                return self._lose(game, mover, side, EngineFault(
                    TIME, f"{side.name} used {elapsed_ms:.0f} ms with "
                          f"{clock[mover] + elapsed_ms:.0f} ms on its clock"), uci)
            clock[mover] += earned

            words = line.split()
            move = words[1] if len(words) > 1 else ""
            if move not in position.legal:
                return self._lose(game, mover, side, EngineFault(
                    ILLEGAL, f"{side.name} played {line!r}, not a legal move "
                             f"(legal: {' '.join(sorted(position.legal))})"), uci)
            if side is self.tarq and self.check_reports:
                self._check_reports(game, said, len(position.legal), tracked, history)
            game.moves.append(move)
            history.append(tracked.key)
            tracked = tracked.play(move)
            position = referee.examine(game.moves, game.start_fen)
            seen[position.key] += 1

    def _check_reports(self, game, lines, legal_count, root, history):
        """tarq's lines of one move, up to its "bestmove": every principal
        variation must stop where the game would end, and the move must come
        from a searched root with a complete final report."""
        game.report_moves += 1
        ply = len(game.moves)
        iterated = pv_shown = False
        for line in lines:
            if re.fullmatch(r"info depth \d+( time \d+)?", line):
                iterated = True
            if not line.startswith("info") or " pv " not in line:
                continue
            pv_shown = True
            overrun = chesspos.line_overrun(history, root, parse_info(line)["pv"])
            if overrun:
                index, reason = overrun
                game.report_faults.append((PV_PAST, f"ply {ply + 1}: move {index + 1} of the PV "
                                                    f"is played {reason}: {line}"))
        final = lines[-2] if len(lines) >= 2 and lines[-2].startswith("info") else ""
        fields = parse_info(final)
        # No nodes: a move from the tables (a principal variation shown and
        # no iteration begun) is fine, one from iterations that searched
        # nothing, or from nowhere, is not.
        if legal_count > 1 and fields.get("nodes", 0) == 0 and (iterated or not pv_shown):
            game.report_faults.append((UNSEARCHED, f"ply {ply + 1}: {final or '(no info line)'}; "
                                                   f"{lines[-1]}"))
        if fields.get("depth", 0) < 1 or "score" not in fields:
            game.report_faults.append((INCOMPLETE, f"ply {ply + 1}: {final or '(no info line)'}"))

    def _end(self, game, result, reason):
        game.result, game.reason = result, reason

    def _lose(self, game, mover, side, fault, uci, when=None):
        game.result = "0-1" if mover == 0 else "1-0"
        game.reason = f"{fault.kind} by {side.name}" + (f" at {when}" if when else "")
        game.faults.append((side.name, fault.kind, str(fault)))
        game.report += self._fault_report(game, uci, str(fault))

    def _fault_report(self, game, uci, message):
        lines = [f"  fault: {message}",
                 f"  opening {game.opening_index + 1}: {game.start_fen or ''} {game.opening_text}".rstrip(),
                 f"  moves ({len(game.moves)} plies): {game.movetext() or '(none)'}"]
        if game.fen:
            lines.append(f"  position: {game.fen}")
        if uci is not None:
            lines.append(f"  last lines of {uci.name} ({uci.status_text()}):")
            lines.extend("    " + l for l in list(uci.log)[-15:])
            err = uci.stderr_tail()
            if err.strip():
                lines.append(f"  standard error of {uci.name}:")
                lines.extend("    " + l for l in err.rstrip().splitlines()[-30:])
        return "\n".join(lines) + "\n"


def schedule(games, first_opening=0, book=None, to_move=False):
    """Game i plays opening (first + i // 2) with tarq white when i is even;
    the openings are the built-in lines, or the start FENs of a book. With
    to_move, game i plays book position (first + i) once, tarq the side to
    move."""
    if book and to_move:
        starts = [book[(first_opening + i) % len(book)] for i in range(games)]
        return [Game(i + 1, (first_opening + i) % len(book), fen.split()[1] == "w", opening="", start_fen=fen)
                for i, fen in enumerate(starts)]
    if book:
        return [Game(i + 1, (first_opening + i // 2) % len(book), i % 2 == 0, opening="",
                     start_fen=book[(first_opening + i // 2) % len(book)]) for i in range(games)]
    return [Game(i + 1, (first_opening + i // 2) % len(OPENINGS), i % 2 == 0)
            for i in range(games)]


def run(match, games, concurrency, out=sys.stdout, pgn=None, on_game=None):
    """Plays the games, writing a line for each as it ends; returns them in order.
    With on_game, each game as it ends goes to on_game(game) instead of out."""
    lock = threading.Lock()
    done = []
    # One slot per game played at once: the engines it keeps with
    # --keep-engines, None otherwise.
    slots = queue.SimpleQueue()
    for _ in range(max(1, concurrency)):
        slots.put(EngineSlot() if match.keep_engines else None)

    def play(game):
        slot = slots.get()
        try:
            return match.play(game, slot)
        finally:
            slots.put(slot)

    with ThreadPoolExecutor(max_workers=max(1, concurrency)) as pool:
        futures = [pool.submit(play, g) for g in games]
        for future in as_completed(futures):
            game = future.result()
            done.append(game)
            if on_game:
                on_game(game)
                continue
            with lock:
                out.write(game_line(game, match) + "\n")
                if game.report:
                    out.write(game.report)
                out.flush()
                if pgn and game.error is None:
                    names = (match.tarq.name, match.opponent.name)
                    white, black = names if game.tarq_white else names[::-1]
                    pgn.write(game.pgn(white, black))
                    pgn.flush()
    while match.keep_engines and not slots.empty():
        for game, report in match.release(slots.get()):
            if not on_game:
                out.write(f"after the last game, an engine of game {game.number}:\n{report}")
    return sorted(done, key=lambda g: g.number)


def game_line(game, match):
    colour = "white" if game.tarq_white else "black"
    head = f"game {game.number:3d}  opening {game.opening_index + 1:2d}  tarq {colour}"
    if game.error:
        return f"{head}  harness error: {game.error}"
    low = None if match.depth else game.clock_low.get(match.tarq.name)
    text = (f"{head}  {game.result:7s}  {game.reason}, {len(game.moves)} plies, "
            f"{game.seconds:.1f} s" + (f", tarq's clock at least {low:.0f} ms" if low is not None else ""))
    # The first few report faults in full, the rest counted.
    shown = game.report_faults[:3]
    for kind, message in shown:
        text += f"\n  report fault, {kind}: {message}"
    if len(game.report_faults) > len(shown):
        text += f"\n  ... {len(game.report_faults) - len(shown)} more report faults"
    return text


class Summary:
    def __init__(self, games, tarq_name):
        played = [g for g in games if g.error is None]
        self.errors = [g for g in games if g.error is not None]
        self.wins = sum(1 for g in played if g.tarq_score == 1.0)
        self.draws = sum(1 for g in played if g.tarq_score == 0.5)
        self.losses = sum(1 for g in played if g.tarq_score == 0.0)
        self.played = len(played)
        self.tarq_faults = Counter(k for g in played for who, k, _ in g.faults if who == tarq_name)
        self.other_faults = Counter(k for g in played for who, k, _ in g.faults if who != tarq_name)
        self.reasons = Counter(g.reason for g in played)
        self.report_faults = Counter(k for g in played for k, _ in g.report_faults)
        self.report_moves = sum(g.report_moves for g in played)

    @property
    def score(self):
        return 100.0 * (self.wins + 0.5 * self.draws) / self.played if self.played else 0.0

    def text(self, opponent_name):
        def faults(counter):
            return ", ".join(f"{PLURAL[k]} {counter[k]}" for k in FAULT_KINDS)
        lines = [f"tarq: +{self.wins} ={self.draws} -{self.losses} of {self.played} games, "
                 f"score {self.score:.1f}%",
                 "endings: " + ", ".join(f"{r} {n}" for r, n in sorted(self.reasons.items())),
                 f"tarq faults: {faults(self.tarq_faults)}",
                 f"{opponent_name} faults: {faults(self.other_faults)}"]
        if self.report_moves:
            lines.append(f"tarq reports of {self.report_moves} moves: " + ", ".join(
                f"{REPORT_PLURAL[k]} {self.report_faults[k]}" for k in REPORT_KINDS))
        if self.errors:
            lines.append(f"harness errors: {len(self.errors)} games not played to the end")
        return "\n".join(lines)


def parse_tc(text):
    """"2+0.1" -> (2000, 100) milliseconds; "5" -> (5000, 0)."""
    base, _, inc = text.partition("+")
    try:
        base_ms, inc_ms = round(float(base) * 1000), round(float(inc or 0) * 1000)
    except ValueError:
        raise argparse.ArgumentTypeError(f"time control {text!r} is not SECONDS[+INCREMENT]")
    if base_ms <= 0 or inc_ms < 0:
        raise argparse.ArgumentTypeError(f"time control {text!r} needs a positive base")
    return base_ms, inc_ms


def option_list(items):
    out = []
    for item in items or ():
        name, sep, value = item.partition("=")
        if not sep:
            raise SystemExit(f"option {item!r} is not NAME=VALUE")
        out.append((name.strip(), value.strip()))
    return out


def engine_min_elo(path, timeout=10.0):
    """The lowest UCI_Elo the engine announces, or None."""
    uci = UciProcess([path], "opponent")
    try:
        uci.send("uci")
        for line in uci.expect("uciok", timeout):
            m = re.match(r"option name UCI_Elo type spin .*\bmin (\d+)", line)
            if m:
                return int(m.group(1))
        return None
    finally:
        uci.quit(2.0)
        uci.close()


def main(argv=None):
    p = argparse.ArgumentParser(description="Plays games between tarq and another engine "
                                            "with every move checked by a referee.")
    p.add_argument("--tarq", default=TARQ_DEFAULT, help="tarq binary (default build/tarq)")
    p.add_argument("--opponent", help="opponent UCI engine, a path or a Debian engine's name "
                                      "such as toga2 (default stockfish); with --elo 0 for an "
                                      "engine without UCI_Elo")
    p.add_argument("--opponent-tarq", nargs="?", const="", metavar="BINARY",
                   help="play against tarq (this binary, default the --tarq one) instead of stockfish")
    p.add_argument("--opponent-option", action="append", metavar="NAME=VALUE",
                   help="an extra setoption for the opponent (repeatable)")
    p.add_argument("--referee", help="stockfish binary used as the referee (default stockfish)")
    p.add_argument("--games", type=int, help="games to play (default 10; with --tarq-to-move, one per position)")
    p.add_argument("--tc", type=parse_tc, default=(2000, 100), metavar="SECONDS+INC",
                   help="time control per side, e.g. 2+0.1 (default)")
    p.add_argument("--opponent-tc", type=parse_tc, metavar="SECONDS+INC",
                   help="the opponent's own time control (time odds); --tc is then tarq's")
    p.add_argument("--depth", type=int, default=0,
                   help="search every move to this depth instead of playing on the clock")
    p.add_argument("--concurrency", type=int, default=2, help="games played at once (default 2)")
    p.add_argument("--elo", type=int, default=1320,
                   help="opponent UCI_Elo, raised to its minimum; 0: full strength")
    p.add_argument("--hash", type=int, default=16, help="Hash MB of both engines (default 16)")
    p.add_argument("--option", action="append", metavar="NAME=VALUE",
                   help="an extra setoption for tarq (repeatable)")
    p.add_argument("--margin", type=float, default=5.0,
                   help="seconds past its clock before a silent engine counts as hung")
    p.add_argument("--max-plies", type=int, default=300, help="draw adjudication (default 300)")
    p.add_argument("--first-opening", type=int, default=1, help="start with this opening")
    p.add_argument("--book", help="start positions, one FEN (or EPD line) a line, instead of the built-in openings")
    p.add_argument("--tarq-to-move", action="store_true",
                   help="play each --book position once, tarq the side to move")
    p.add_argument("--expect", choices=("win", "draw"),
                   help="exit status 1 unless tarq wins (win) or at least draws (draw) every game")
    p.add_argument("--chess960", action="store_true",
                   help="play Chess960: UCI_Chess960 for the engines and the referee (with an FRC --book)")
    p.add_argument("--pgn", help="write the games to this file")
    p.add_argument("--keep-engines", action="store_true",
                   help="keep the engine processes between games, each game opened with ucinewgame")
    args = p.parse_args(argv)

    stockfish = find_stockfish()
    if args.opponent_tarq is not None:
        args.opponent = args.opponent_tarq or args.tarq
        args.elo = 0
    opponent_path = args.opponent or stockfish
    if args.opponent and os.sep not in args.opponent:
        opponent_path = find_engine(args.opponent)
        if not opponent_path:
            print(f"{args.opponent} is not installed (apt-get install {args.opponent})", file=sys.stderr)
            return 2
    referee_path = args.referee or stockfish
    if not opponent_path or not referee_path:
        print("stockfish is not installed (apt-get install stockfish)", file=sys.stderr)
        return 2
    if not os.access(args.tarq, os.X_OK):
        print(f"no tarq binary at {args.tarq} (build it with make)", file=sys.stderr)
        return 2

    opponent_options = [("Hash", args.hash), ("Threads", 1)]
    opponent_name = os.path.basename(opponent_path)
    tarq_name = "tarq"
    extra = option_list(args.opponent_option)
    opponent_options += extra
    if args.opponent_tarq is not None:
        # Both sides are tarq: each is named after its own options.
        tarq_name = "tarq " + (" ".join(f"{n}={v}" for n, v in option_list(args.option)) or "(defaults)")
        opponent_name = "tarq " + (" ".join(f"{n}={v}" for n, v in extra) or "(defaults)")
        if tarq_name == opponent_name:
            opponent_name += " (opponent)"
    elif args.elo > 0:
        low = engine_min_elo(opponent_path)
        if low is None:
            print(f"{opponent_path} has no UCI_Elo option", file=sys.stderr)
            return 2
        elo = max(args.elo, low)
        opponent_options += [("UCI_LimitStrength", "true"), ("UCI_Elo", elo)]
        opponent_name = f"{opponent_name} {elo}"
    if extra and args.opponent_tarq is None:
        opponent_name += " " + " ".join(f"{n}={v}" for n, v in extra)
    # One search thread each, so that games played at once do not compete
    # for the processors; --option Threads=N overrides it.
    tarq = Side(tarq_name, args.tarq, [("Hash", args.hash), ("Threads", 1)] + option_list(args.option))
    opponent = Side(opponent_name, opponent_path, opponent_options)
    match = Match(tarq, opponent, referee_path, *args.tc, margin_s=args.margin,
                  max_plies=args.max_plies, chess960=args.chess960, depth=args.depth,
                  opponent_tc=args.opponent_tc, keep_engines=args.keep_engines)
    book = read_book(args.book) if args.book else None
    if args.book and not book:
        print(f"no FEN in {args.book}", file=sys.stderr)
        return 2
    if args.tarq_to_move and not book:
        print("--tarq-to-move needs a --book", file=sys.stderr)
        return 2
    if args.games is None:
        args.games = len(book) if args.tarq_to_move else 10

    def tc_text(tc):
        return f"{tc[0] / 1000:g}+{tc[1] / 1000:g} s"

    pace = f"depth {args.depth}" if args.depth else tc_text(args.tc)
    if args.opponent_tc and not args.depth:
        pace += f" against {tc_text(args.opponent_tc)}"
    print(f"{tarq_name} ({args.tarq}) against {opponent_name}, {args.games} games, "
          f"{pace}, {args.concurrency} at a time"
          + (", engines kept between games" if args.keep_engines else ""), flush=True)
    started = time.monotonic()
    pgn = open(args.pgn, "w") if args.pgn else None
    try:
        games = run(match, schedule(args.games, args.first_opening - 1, book, args.tarq_to_move),
                    args.concurrency, pgn=pgn)
    finally:
        if pgn:
            pgn.close()
    summary = Summary(games, tarq.name)
    print(summary.text(opponent_name))
    short = []
    if args.expect:
        wanted = 1.0 if args.expect == "win" else 0.5
        short = [g.number for g in games if g.error is None and g.tarq_score < wanted]
        print(f"expected {'a win' if args.expect == 'win' else 'at least a draw'} in every game: "
              + (f"short in games {' '.join(map(str, short))}" if short else "met"))
    print(f"time: {time.monotonic() - started:.0f} s")
    if summary.errors:
        return 2
    return 1 if sum(summary.tarq_faults.values()) or sum(summary.report_faults.values()) or short else 0


if __name__ == "__main__":
    sys.exit(main())
