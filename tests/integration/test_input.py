"""What the engine reads and announces: the option lines as client
libraries parse them, option values and names in any case, white space
between words, `go perft`, the FEN's counters, and bad input of every kind
answered with an info string that says what was done instead."""

import re
import subprocess
import unittest

from engine import SLOW, Engine, binary

TIMEOUT = 5.0 * SLOW
LONG = 65536  # the shortest input line the engine drops


def parse_option_protocol(line):
    """An option line read by the protocol's rules: the name runs from
    "name" to "type", and the other keywords may come in any order."""
    words = line.split()
    assert words[:2] == ["option", "name"], line
    at = words.index("type")
    option = {"name": " ".join(words[2:at])}
    keys = ("type", "default", "min", "max", "var")
    i = at
    while i < len(words):
        key = words[i]
        assert key in keys, (key, line)
        j = i + 1
        while j < len(words) and words[j] not in keys:
            j += 1
        option[key] = " ".join(words[i + 1:j])
        i = j
    return option


# The way strict client libraries read a line: the keywords in the order of
# the protocol's examples, anything else is lost.
STRICT = re.compile(r"^option name (?P<name>.+?) type (?P<type>\S+)"
                    r"(?: default (?P<default>\S*))?(?: min (?P<min>-?\d+))?(?: max (?P<max>-?\d+))?$")


def parse_option_strict(line):
    m = STRICT.match(line)
    return {k: v for k, v in m.groupdict().items() if v is not None} if m else None


class OptionLinesTest(unittest.TestCase):
    def test_every_client_reads_every_option_alike(self):
        with Engine() as e:
            e.send("uci")
            lines = [l for l in e.lines_until("uciok", TIMEOUT) if l.startswith("option ")]
        self.assertGreaterEqual(len(lines), 10)
        options = {}
        for line in lines:
            full = parse_option_protocol(line)
            self.assertEqual(parse_option_strict(line), full, line)
            options[full["name"]] = full
        for name in ("Hash", "MultiPV", "Threads", "Move Overhead"):
            o = options[name]
            self.assertEqual(o["type"], "spin", o)
            self.assertLessEqual(int(o["min"]), int(o["default"]), o)
            self.assertLessEqual(int(o["default"]), int(o["max"]), o)
        self.assertEqual((options["Hash"]["default"], options["Hash"]["min"], options["Hash"]["max"]),
                         ("64", "1", "1024"))
        self.assertEqual(options["UCI_Chess960"], {"name": "UCI_Chess960", "type": "check", "default": "false"})
        self.assertEqual(options["Clear Hash"], {"name": "Clear Hash", "type": "button"})


def fen_of(e):
    e.send("d")
    return e.expect("Fen:", TIMEOUT).split(":", 1)[1].strip()


def answer(e, lines, until="readyok"):
    """Sends the lines, then (for until="readyok") isready; the engine's
    lines up to the one that starts with `until`."""
    for line in lines:
        e.send(line)
    if until == "readyok":
        e.send("isready")
    return e.lines_until(until, TIMEOUT * 4)


START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR"
# (lines sent, regular expression that one answer line must match, FEN that
# `d` then shows or None)
READ_CASES = [
    # check options: true and false in any case, names in any case
    (["setoption name UCI_Chess960 value True"], None, START + " w HAha - 0 1"),
    (["setoption name UCI_Chess960 value TRUE", "setoption name UCI_Chess960 value False"], None,
     START + " w KQkq - 0 1"),
    (["setoption name uci_chess960 value true"], None, START + " w HAha - 0 1"),
    (["setoption name UCI_Chess960 value true", "setoption name UCI_Chess960 value maybe"],
     r"^info string UCI_Chess960: 'maybe' is neither true nor false; it stays true$", START + " w HAha - 0 1"),
    (["setoption name UCI_Chess960 value 1"], r"^info string UCI_Chess960: '1' is neither true nor false",
     START + " w KQkq - 0 1"),
    (["setoption name ponder value yes"], r"^info string Ponder: 'yes' is neither true nor false; it stays false$",
     None),
    # white space: at either end, runs of blanks and tabs between words
    (["position  startpos \t moves  e2e4\te7e5 "], None, "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"),
    (["\tsetoption  name  UCI_Chess960\tvalue  true "], None, START + " w HAha - 0 1"),
    (["position fen 8/8/8/3k4/8/8/8/KQ6\tw - -  99   80"], None, "8/8/8/3k4/8/8/8/KQ6 w - - 99 80"),
    # the FEN's counters, kept through the moves; missing ones are 0 and 1
    (["position fen 8/8/8/3k4/8/8/8/KQ6 w - - 99 80 moves a1a2 d5e5"], None, "8/8/8/4k3/8/8/K7/1Q6 w - - 101 81"),
    (["position fen 8/8/8/3k4/8/8/8/KQ6 b - - 0 1 moves d5d4"], None, "8/8/8/8/3k4/8/8/KQ6 w - - 1 2"),
    (["position fen 8/8/8/3k4/8/8/8/KQ6 w - -"], None, "8/8/8/3k4/8/8/8/KQ6 w - - 0 1"),
    (["position fen 8/8/8/3k4/8/8/8/KQ6 w - - x 7"],
     r"^info string FEN half-move clock 'x' is not a number; 0 is used$", "8/8/8/3k4/8/8/8/KQ6 w - - 0 7"),
    # castling leaves the fifty-move clock running, in both notations
    (["position startpos moves e2e4 e7e5 g1f3 g8f6 f1c4 f8c5 e1g1"], None,
     "rnbqk2r/pppp1ppp/5n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 5 4"),
    (["setoption name UCI_Chess960 value true", "position startpos moves e2e4 e7e5 g1f3 g8f6 f1c4 f8c5 e1h1"], None,
     "rnbqk2r/pppp1ppp/5n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b ha - 5 4"),
    # malformed fields: refused, the board as it was
    (["position startpos moves e2e4", "position fen r3k2r/8/8/8/8/8/8/R3K2R w -KQ - 0 1"],
     r"^info string refused FEN \(unreadable castling field '-KQ'\)",
     "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"),
    (["position fen r3k2r/8/8/8/8/8/8/R3K2R w K\tQ - 0 1"], r"^info string refused FEN \(unreadable en-passant field 'Q'\)",
     START + " w KQkq - 0 1"),
    (["position fen r3k2r/8/8/8/8/8/8/R3K2R w KQ z9 0 1"],
     r"^info string refused FEN \(unreadable en-passant field 'z9'\)", START + " w KQkq - 0 1"),
    (["position startpos moves e2e4 " + " " * LONG], r"^info string an input line of 65536 characters or more was ignored$",
     START + " w KQkq - 0 1"),
    # options with bad numbers: clamped as announced, and said
    (["setoption name Hash value -5"], r"^info string Hash: -5 is out of range; 1 is used$", None),
    (["setoption name Hash value abc"], r"^info string Hash: 'abc' is not a number; 1 is used$", None),
    (["setoption name Hash value 99999999999999999999"],
     r"^info string Hash: 99999999999999999999 is out of range; 1024 is used$", None),
    (["setoption name Threads value 0"], r"^info string Threads: 0 is out of range; 1 is used$", None),
    (["setoption name MultiPV value 0"], r"^info string MultiPV: 0 is out of range; 1 is used$", None),
    (["setoption name Move Overhead value 9000"], r"^info string Move Overhead: 9000 is out of range; 5000 is used$",
     None),
    (["setoption name Hashes value 3"], r"^info string unknown option 'Hashes'; nothing is changed$", None),
    (["setoption name Clear"], r"^info string unknown option 'Clear'; nothing is changed$", None),
    (["foo bar"], r"^info string unknown command 'foo'; ignored$", None),
    (["go depth " + "9" * (LONG + 100)], r"^info string an input line of 65536 characters or more was ignored$", None),
]


class ReadTest(unittest.TestCase):
    def test_input_lines_and_their_answers(self):
        with Engine() as e:
            for lines, said, fen in READ_CASES:
                # each case from the start position in standard notation
                answer(e, ["setoption name UCI_Chess960 value false", "position startpos"])
                with self.subTest(lines=[l[:80] for l in lines]):
                    self.check(e, lines, said, fen)

    def check(self, e, lines, said, fen):
        got = answer(e, lines)
        strings = [l for l in got if l.startswith("info string")]
        if said:
            self.assertTrue(any(re.search(said, l) for l in got), got[-6:])
            self.assertEqual(len(strings), 1, strings)
        else:
            self.assertEqual(strings, [])
        if fen:
            self.assertEqual(fen_of(e), fen)

    def test_padded_commands_are_answered(self):
        with Engine() as e:
            for line, reply in [("isready ", "readyok"), (" isready", "readyok"), ("\tisready", "readyok"),
                                ("uci ", "uciok"), ("isready \r", "readyok")]:
                e.send(line)
                e.expect(reply, TIMEOUT)

    def test_go_perft_prints_what_perft_prints(self):
        def counts(e, command):
            e.send(command)
            lines = e.lines_until("Nodes searched:", TIMEOUT * 4)
            return sorted(l for l in lines if re.match(r"^[a-h][1-8][a-h][1-8][nbrq]?: \d+$", l)), lines[-1]

        with Engine() as e:
            e.send("position startpos moves e2e4")
            perft = counts(e, "perft 3")
            self.assertEqual(perft[1], "Nodes searched: 13160")
            self.assertEqual(len(perft[0]), 20)
            self.assertEqual(counts(e, "go perft 3"), perft)
            self.assertEqual(counts(e, "go  perft\t3 "), perft)
            e.send("isready")
            self.assertFalse([l for l in e.lines_until("readyok", TIMEOUT) if l.startswith("bestmove")])

    def test_leading_numbers_of_bench_and_the_command_line_are_read_silently(self):
        # These read whatever number leads their word, as they always have,
        # and say nothing about the rest; a depth beyond the moves counts 1.
        for args, nodes in [(["perft", "2x"], 400), (["perft", "-1"], 1), (["perft", "abc"], 1),
                            (["perft", "1", "8/8/8/3k4/8/8/8/KQ6", "w", "-", "-"], 22)]:
            with self.subTest(args=args):
                out = subprocess.run([binary(), *args], capture_output=True, text=True,
                                     timeout=TIMEOUT * 4).stdout.splitlines()
                self.assertIn(f"Nodes searched: {nodes}", out)
                self.assertFalse([l for l in out if l.startswith("info string")], out)
        with Engine() as e:
            runs = []
            for line in ["bench 1", "bench 1x soft"]:
                e.send(line)
                got = e.lines_until("Nodes searched:", TIMEOUT * 6)
                self.assertFalse([l for l in got if l.startswith("info string")], got)
                runs.append([l for l in got if l.startswith("Position")])
            self.assertEqual(len(runs[0]), 30)
            self.assertEqual(runs[1], runs[0])

    def test_a_clock_at_99_sees_the_fifty_move_draw(self):
        # No mate in one: every move lets the clock reach 101. The second
        # clock gets there through castling.
        with Engine() as e:
            for position in ["fen 8/8/8/3k4/8/8/8/KQ6 w - - 99 80",
                             "fen 4k3/8/8/8/8/8/8/R3K2R w KQ - 97 80 moves e1g1 e8d8"]:
                with self.subTest(position=position):
                    e.send("position " + position)
                    e.send("go depth 10")
                    final = [l for l in e.lines_until("bestmove", TIMEOUT * 4) if l.startswith("info nodes")]
                    self.assertRegex(final[-1], r" score cp 0 ")


# (go line, an info string the engine must print, how many it prints, the
# depth no iteration may pass or None, whether it needs a stop)
GO_CASES = [
    ("go depth abc", r"^info string go depth: 'abc' is not a number; 1 is used$", 1, 1, False),
    ("go depth -3", r"^info string go depth: -3 is out of range; 1 is used$", 1, 1, False),
    ("go depth", r"^info string go depth: no value; 1 is used$", 1, 1, False),
    ("go nodes 12x", r"^info string go nodes: '12x' is not a number; 12 is used$", 1, None, False),
    ("go movetime -100", r"^info string go movetime: -100 is out of range; 0 is used$", 1, None, False),
    ("go wtime -5 btime 1000", r"^info string go wtime: -5 is out of range; 0 is used$", 1, None, False),
    ("go mate 0 depth 2", r"^info string go mate: 0 is out of range; 1 is used$", 1, None, False),
    ("go depth 3 depht 4", r"^info string go: unknown word 'depht' ignored$", 2, None, False),
    ("go depth " + "9" * 60000, r"^info string go depth: 9{24}\.\.\. is out of range; 63 is used$", 1, None, True),
]


class GoNumbersTest(unittest.TestCase):
    def test_bad_limits_are_said_and_clamped(self):
        with Engine() as e:
            e.send("position startpos")
            for line, said, strings, depth, stop in GO_CASES:
                with self.subTest(line=line[:40]):
                    e.send(line)
                    got = e.lines_until(lambda l: l.startswith("info depth"), TIMEOUT)
                    if stop:
                        e.send("stop")
                    got += e.lines_until("bestmove", TIMEOUT * 4)
                    self.assertTrue(any(re.search(said, l) for l in got), got[:3])
                    self.assertEqual(len([l for l in got if l.startswith("info string")]), strings, got[:3])
                    if depth:
                        iterations = [int(l.split()[2]) for l in got if l.startswith("info depth ")]
                        self.assertLessEqual(max(iterations), depth, got[-3:])


if __name__ == "__main__":
    unittest.main()
