"""Random legal 3- and 4-man positions for the tablebase tests: both sides
to move, fifty-move counters, and en-passant positions made by a pawn's
double step beside an enemy pawn. A fixed seed gives the same table on every
run."""

import random

KING_STEPS = [(-1, -1), (-1, 0), (-1, 1), (0, -1), (0, 1), (1, -1), (1, 0), (1, 1)]
KNIGHT_STEPS = [(1, 2), (2, 1), (-1, 2), (-2, 1), (1, -2), (2, -1), (-1, -2), (-2, -1)]
ROOK_RAYS = [(1, 0), (-1, 0), (0, 1), (0, -1)]
BISHOP_RAYS = [(1, 1), (1, -1), (-1, 1), (-1, -1)]

# Material of the tables in tests/data/syzygy, White's men first.
MATERIAL = ["KQvK", "KRvK", "KPvK", "KQvKR", "KRvKB", "KRvKN", "KQvKP", "KRvKP", "KPvKP", "KBvKP", "KNvKP",
            "KPPvK", "KBNvK", "KQvKQ", "KRvKR", "KBPvK", "KNPvK", "KRPvK", "KQPvK", "KBvKB"]


def attacked(board, square, by_white):
    """Whether a man of that colour attacks `square` (board: dict square ->
    letter, upper case white)."""
    f, r = square % 8, square // 8
    for df, dr in KNIGHT_STEPS + KING_STEPS:
        nf, nr = f + df, r + dr
        if 0 <= nf < 8 and 0 <= nr < 8:
            man = board.get(nr * 8 + nf)
            want = "N" if (df, dr) in KNIGHT_STEPS else "K"
            if man and man.isupper() == by_white and man.upper() == want:
                return True
    pawn_rank = r - 1 if by_white else r + 1
    for df in (-1, 1):
        if 0 <= f + df < 8 and 0 <= pawn_rank < 8:
            man = board.get(pawn_rank * 8 + f + df)
            if man == ("P" if by_white else "p"):
                return True
    for rays, kinds in ((ROOK_RAYS, "RQ"), (BISHOP_RAYS, "BQ")):
        for df, dr in rays:
            nf, nr = f + df, r + dr
            while 0 <= nf < 8 and 0 <= nr < 8:
                man = board.get(nr * 8 + nf)
                if man:
                    if man.isupper() == by_white and man.upper() in kinds:
                        return True
                    break
                nf, nr = nf + df, nr + dr
    return False


def fen_of(board, white_to_move, ep="-", fifty=0):
    rows = []
    for r in range(7, -1, -1):
        row, empty = "", 0
        for f in range(8):
            man = board.get(r * 8 + f)
            if man:
                row += (str(empty) if empty else "") + man
                empty = 0
            else:
                empty += 1
        rows.append(row + (str(empty) if empty else ""))
    return f"{'/'.join(rows)} {'w' if white_to_move else 'b'} - {ep} {fifty} 1"


def legal(board, white_to_move):
    kings = {m: s for s, m in board.items() if m in "Kk"}
    if len(kings) != 2:
        return False
    if any(m in "Pp" and s // 8 in (0, 7) for s, m in board.items()):
        return False
    # The side that just moved is not in check.
    return not attacked(board, kings["k" if white_to_move else "K"], white_to_move)


def random_position(rng, material, white_to_move):
    white, black = material.split("v")
    men = list(white) + [c.lower() for c in black]
    while True:
        squares = rng.sample(range(64), len(men))
        board = dict(zip(squares, men))
        if legal(board, white_to_move):
            return board


def en_passant_position(rng):
    """KPvKP with the side to move able to take en passant: the enemy pawn
    has just made its double step past ours."""
    while True:
        white_to_move = rng.random() < 0.5
        f = rng.randrange(8)
        side = rng.choice([d for d in (-1, 1) if 0 <= f + d < 8])
        if white_to_move:  # black pawn from f7 to f5, white pawn beside it on rank 5
            board = {4 * 8 + f: "p", 4 * 8 + f + side: "P"}
            ep = "abcdefgh"[f] + "6"
            empty = [5 * 8 + f, 6 * 8 + f]
        else:
            board = {3 * 8 + f: "P", 3 * 8 + f + side: "p"}
            ep = "abcdefgh"[f] + "3"
            empty = [2 * 8 + f, 1 * 8 + f]
        free = [s for s in range(64) if s not in board and s not in empty]
        wk, bk = rng.sample(free, 2)
        board[wk], board[bk] = "K", "k"
        if legal(board, white_to_move):
            return fen_of(board, white_to_move, ep, 0)


def table(count, seed=20240533):
    rng = random.Random(seed)
    fens = []
    for i in range(count):
        if i % 10 == 9:
            fens.append(en_passant_position(rng))
            continue
        white_to_move = rng.random() < 0.5
        board = random_position(rng, MATERIAL[i % len(MATERIAL)], white_to_move)
        pawns = any(m in "Pp" for m in board.values())
        fifty = 0 if i % 3 == 0 else rng.randrange(0, 100)
        fens.append(fen_of(board, white_to_move, "-", 0 if pawns and fifty > 60 else fifty))
    return fens
