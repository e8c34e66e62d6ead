"""The eval command: a table of the evaluation's terms and the steps from
their sum to the value, then the static evaluation from the side to move's
view, White's view and the entries behind it. The values are worked out by
hand (the rook ending is explained in the unit tests)."""

import re
import time
import unittest

from engine import SLOW, Engine


def evaluate(e, position):
    e.send(f"position {position}")
    e.send("eval")
    first = e.expect("Static eval:", timeout=5 * SLOW)
    white = e.expect("White view:", timeout=5 * SLOW)
    material = e.expect("Material:", timeout=5 * SLOW)
    pawns = e.expect("Pawns:", timeout=5 * SLOW)
    return first, white, material, pawns


def check(ok, *what):
    if not ok:
        raise AssertionError(what)


def quotient(a, b):
    """Integer division truncating toward zero, as the engine divides."""
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def trace(e, position):
    """The lines of the table and the steps up to "Static eval:", checked for
    adding up; returns the rows ({name: (white, black, total)} as (open, end)
    pairs), the steps' text and the value, White's view and the side to
    move's."""
    e.send(f"position {position}")
    e.send("eval")
    lines = e.lines_until("Static eval:", timeout=5 * SLOW)
    white_view = int(e.expect("White view:", timeout=5 * SLOW).split(":")[1])
    static = int(lines[-1].split(":")[1])
    rows, steps = {}, []
    for line in lines[:-1]:
        if "|" in line and not line.startswith(("Term ", " ", "-")):
            name, *cells = [c.strip() for c in line.split("|")]
            numbers = [tuple(int(x) for x in c.split()) for c in cells]
            rows[name] = numbers
        elif rows and not line.startswith("-"):
            steps.append(line)
    check(rows and steps, lines)
    sums = rows.pop("Sum")
    for name, (w, b, total) in rows.items():
        check(total == (w[0] - b[0], w[1] - b[1]), (name, w, b, total))
    for i in range(3):
        check(sums[i] == tuple(sum(r[i][k] for r in rows.values()) for k in range(2)), (sums, i))

    # Each step starts from the value the one before it reached.
    mg, eg = sums[2]
    m = re.fullmatch(r"Phase (\d+) of (24|32): \((-?\d+) \* \1 \+ (-?\d+) \* (\d+)\) / \2 = (-?\d+)", steps[0])
    check(m, steps[0])
    p, full, q = int(m[1]), int(m[2]), int(m[5])
    check((int(m[3]), int(m[4]), q) == (mg, eg, full - p), steps[0])
    v = quotient(mg * p + eg * q, full)
    check(int(m[6]) == v, steps[0])
    material = r"Material table: (-?\d+) \+ (-?\d+) = (-?\d+)"
    fifty = r"Fifty-move count (\d+): (-?\d+) \* (\d+) / 64 = (-?\d+)"
    draw = r"Draw factor (\d+) \((White|Black)\): (-?\d+) ([-+]) \((\d+) \* (\d+) >> 6\) = (-?\d+)"
    halved = r"Wrong rook pawn: (-?\d+) halved = (-?\d+)"
    scale = r"Scale (\d+) of 15 \(material table (\d+)\): (-?\d+) \* \1 / 15 = (-?\d+)"
    for step in steps[1:]:
        if step.startswith("Beyond the material table"):
            continue
        if m := re.fullmatch(material, step):
            check(int(m[1]) == v, step)
            v = int(m[1]) + int(m[2])
            check(int(m[3]) == v, step)
        elif m := re.fullmatch(fifty, step):
            check(int(m[2]) == v and int(m[3]) == 114 - min(int(m[1]), 114), step)
            v = quotient(v * int(m[3]), 64)
            check(int(m[4]) == v, step)
        elif m := re.fullmatch(draw, step):
            factor, cap = int(m[1]), min(abs(v), 100)
            check(int(m[3]) == v and m[2] == ("White" if v > 0 else "Black"), step)
            check((int(m[5]), int(m[6]), m[4]) == (factor, cap, "-" if v > 0 else "+"), step)
            v = v - (factor * cap >> 6) if v > 0 else v + (factor * cap >> 6)
            check(int(m[7]) == v, step)
        elif m := re.fullmatch(halved, step):
            check(int(m[1]) == v, step)
            v = v >> 1 if v > 0 else -(-v >> 1)
            check(int(m[2]) == v, step)
        elif m := re.fullmatch(scale, step):
            check(int(m[3]) == v and int(m[1]) <= int(m[2]), step)
            v = quotient(v * int(m[1]), 15)
            check(int(m[4]) == v, step)
        else:
            raise AssertionError(f"unknown step {step!r}")
    check(v == white_view and static in (v, -v), (steps, white_view, static))
    return rows, steps, white_view, static


class EvalCommandTest(unittest.TestCase):
    def test_trace_adds_up(self):
        # Each case: a position, the side to move's value, and a step or row
        # it must show.
        shuffle = " ".join(["e1f2 a8b8 f2e1 b8a8"] * 13)
        cases = [
            # Rook against bishop: draw factor and the material table.
            ("fen 6k1/8/8/8/8/8/8/1K1R4 b - - 0 1", -593, "Draw factor 36 (White): 649 - (36 * 100 >> 6) = 593"),
            ("startpos moves e2e4 e7e5 g1f3 b8c6 f1b5", None, "Phase 32 of 32"),
            # Three knights: plain material by side.
            ("fen k6K/8/8/8/8/8/8/1n1n1n2 w - - 0 1", -1006, ("Material", [(0, 0), (795, 1065), (-795, -1065)])),
            # The wrong rook pawn, halved and scaled to 0, after 52 quiet plies.
            ("fen k7/8/8/8/8/8/P7/1K2B3 w - - 0 1 moves " + shuffle, 0, "Fifty-move count 52: "),
            ("fen k7/8/8/8/8/8/P7/1K2B3 w - - 0 1", 0, "Wrong rook pawn: 601 halved = 300"),
        ]
        with Engine() as e:
            for position, expected, shows in cases:
                with self.subTest(position=position[:40]):
                    rows, steps, white_view, static = trace(e, position)
                    if expected is not None:
                        self.assertEqual(static, expected)
                    if isinstance(shows, tuple):
                        self.assertEqual(rows[shows[0]], shows[1])
                    else:
                        self.assertTrue(any(s.startswith(shows) for s in steps), steps)
                    # The plain material row only beyond the material table.
                    self.assertEqual("Material" in rows, "Beyond the material table" in " ".join(steps))
            e.send("quit")
            self.assertEqual(e.wait_exit(5 * SLOW), 0)

    def test_lines(self):
        with Engine() as e:
            self.assertEqual(evaluate(e, "startpos")[:2], ("Static eval: 0", "White view: 0"))
            first, white, material, pawns = evaluate(e, "fen 6k1/8/8/8/8/8/8/1K1R4 b - - 0 1")
            self.assertEqual(first, "Static eval: -593")
            self.assertEqual(white, "White view: 593")
            self.assertEqual(material, "Material: score 591 white scale 15 black scale 0 phase 3 "
                                       "lone bishop white 0 black 1")
            self.assertEqual(pawns, "Pawns: score (0, 0) shelter white 148 black 148 "
                                    "draw factor white 36 black 36")
            # Three knights: beyond the material index.
            self.assertEqual(evaluate(e, "fen k6K/8/8/8/8/8/8/1n1n1n2 w - - 0 1")[:3],
                             ("Static eval: -1006", "White view: -1006",
                              "Material: beyond the table (plain material, no scales)"))
            e.send("quit")
            self.assertEqual(e.wait_exit(5 * SLOW), 0)

    def test_refused_while_searching(self):
        # The board and the current record belong to the search meanwhile.
        with Engine() as e:
            e.send("position startpos")
            e.send("go infinite")
            time.sleep(0.2)
            e.send("eval")
            e.expect("info string eval ignored while searching", timeout=5 * SLOW)
            e.send("stop")
            e.expect("bestmove", timeout=10 * SLOW)
            self.assertFalse(any(l.startswith("Static eval") for l in e.lines))
            self.assertEqual(evaluate(e, "startpos")[0], "Static eval: 0")


if __name__ == "__main__":
    unittest.main()
