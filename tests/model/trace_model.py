#!/usr/bin/env python3
"""Independent model of the dizirar8 show, checked call by call against a trace
written by dizirar8-render.

The model replays the show cycle (background, vines with tip flowers, big heart,
ring of hearts and flowers) taking each random number from the trace's `random`
lines in turn; every other line follows from those values and is compared as
text.  Usage: trace_model.py [TRACE]   (stdin when no file, or "-", is given)
              trace_model.py --self-test
"""

import math
import struct
import sys

PALETTE = [
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
]
OLIVE, GREEN, RED, WHITE = PALETTE[6], PALETTE[2], PALETTE[12], PALETTE[15]


def f32(x):
    """Rounds a Python float to the nearest 32-bit float."""
    return struct.unpack('f', struct.pack('f', x))[0]


def round_to_integer(x):
    # Ties go to the even neighbour, which is what Python's round does for floats.
    n = round(x)
    assert -32768 <= n <= 32767, x
    return n


def num(x):
    # Everything that reaches the surface is a 32-bit float.
    return '%.9g' % f32(x)


class Mismatch(Exception):
    pass


class EndOfTrace(Exception):
    pass


class Trace:
    """The trace lines, consumed in order; each call of the model is checked at once."""

    def __init__(self, lines):
        self.lines = lines
        self.pos = 0

    def peek(self):
        return self.lines[self.pos] if self.pos < len(self.lines) else None

    def expect(self, line):
        actual = self.peek()
        if actual != line:
            raise Mismatch(self.pos + 1, line, actual)
        self.pos += 1

    def expect_end(self):
        if self.pos != len(self.lines):
            raise Mismatch(self.pos + 1, '<end of trace>', self.peek())

    def random(self):
        actual = self.peek()
        if actual is None or not actual.startswith('random '):
            raise Mismatch(self.pos + 1, 'random <value>', actual)
        try:
            value = f32(float(actual[7:]))
        except (ValueError, OverflowError):
            raise Mismatch(self.pos + 1, 'random <value>', actual)
        if not 0.0 <= value < 1.0:
            raise Mismatch(self.pos + 1, 'random <value in [0, 1)>', actual)
        # Written back in the trace's own format, so a badly printed value shows up too.
        self.expect('random %.9g' % value)
        return value


class Show:
    def __init__(self, trace):
        self.t = trace
        # Drawing state of the window as it starts.
        self.fore = 0x000000
        self.fill = 0x000000
        self.fill_style = 1
        self.draw_style = 0
        self.draw_width = 1
        # Scene state that lives across passes.
        self.dir_x = [0.0] * 37
        self.dir_y = [0.0] * 37
        self.base_x = [0.0] * 37
        self.base_y = [0.0] * 37
        self.ring_x = [0.0] * 145
        self.ring_y = [0.0] * 145
        self.tip_x = self.tip_y = 0.0
        self.table_count = 0
        self.ring_count = 0
        self.heart_pairs = 0
        self.ring_heart_pairs = 0

    # --- services -------------------------------------------------------------

    def pump(self):
        self.t.expect('pump')

    def timeout(self):
        self.t.expect('timeout')

    def wait_a_bit(self):
        self.t.expect('waitabit')

    def pause(self):
        self.t.expect('pause')

    def floor_random(self, n):
        # The product is formed in 64 bits from the 32-bit random value.
        return math.floor(self.t.random() * n)

    def colour_0_14(self):
        return PALETTE[round_to_integer(self.floor_random(15))]

    def colour_1_15(self):
        return PALETTE[round_to_integer(self.floor_random(15)) + 1]

    def colour_0_15(self):
        return PALETTE[round_to_integer(self.floor_random(16))]

    # --- surface --------------------------------------------------------------

    def back_color(self, c):
        self.t.expect('backcolor %06x' % c)

    def line(self, x1, y1, x2, y2, c=None):
        colour = self.fore if c is None else c
        self.t.expect('line %s %s %s %s %06x %d %d' % (
            num(x1), num(y1), num(x2), num(y2), colour, self.draw_width, self.draw_style))

    def circle(self, x, y, r, c=None):
        colour = self.fore if c is None else c
        fill = 'none' if self.fill_style == 1 else '%06x' % self.fill
        self.t.expect('circle %s %s %s %06x %s %d %d' % (
            num(x), num(y), num(r), colour, fill, self.draw_width, self.draw_style))

    def pset(self, x, y):
        self.t.expect('pset %s %s %06x' % (num(x), num(y), self.fore))

    # --- the show cycle -------------------------------------------------------

    def run(self):
        """Runs passes until the trace shows the window closed; returns the pass count."""
        passes = 0
        while True:
            self.pump()
            # The window closes at the top of the cycle after the last pass: the
            # test finds it closed and the pump after the cycle is the last line.
            if self.t.peek() is None and passes > 0:
                # Stopped between the closing test and the pump after the cycle.
                raise Mismatch(self.t.pos + 1, 'pump', '<end of trace>')
            if self.t.peek() == 'pump' and passes > 0:
                self.pump()
                self.t.expect_end()
                return passes
            self.back_color(self.colour_0_15())
            self.grow_vines()
            self.pump()
            self.draw_big_heart()
            self.pump()
            self.draw_heart_ring()
            self.pump()
            passes += 1

    def grow_vines(self):
        pi32 = f32(4.0 * math.atan(1.0))
        radius = 20
        k = 0
        end = f32(-pi32 - pi32 / 3)
        step = f32(-2 * pi32 / 30)
        # The direction table counts down in 32-bit floats.
        a = pi32
        while a >= end:
            k += 1
            pt_x = radius * math.cos(a)
            pt_y = radius * math.sin(a)
            self.dir_x[k] = f32(pt_x)
            self.dir_y[k] = f32(pt_y)
            self.base_x[k] = 0.0
            self.base_y[k] = 0.0
            self.pump()
            a = f32(a + step)
        self.table_count = k

        dx, dy, bx, by = self.dir_x, self.dir_y, self.base_x, self.base_y
        for _vine in range(50):
            self.pump()
            idx = 8
            self.tip_x = f32(self.floor_random(560) - 280)
            self.tip_y = f32(self.floor_random(350) - 260)
            for _segment in range(7):
                self.draw_style = 0
                self.fore = OLIVE
                self.fill = GREEN
                self.fill_style = 0
                idx = idx + self.floor_random(11) - 5
                if idx > 33:
                    idx -= 6
                if idx < 3:
                    idx += 7
                tx, ty = self.tip_x, self.tip_y
                # Every coordinate is a 32-bit sum of the tip and a table entry.
                self.line(f32(tx + bx[idx]), f32(ty + by[idx]), f32(tx + dx[idx]), f32(ty + dy[idx]))
                self.line(f32(tx + dx[idx - 2]), f32(ty + dy[idx - 2]),
                          f32(tx + dx[idx + 2]), f32(ty + dy[idx + 2]))
                self.timeout()
                self.draw_style = 2
                self.circle(f32(tx + dx[idx - 2]), f32(ty + dy[idx - 2]), 6)
                self.circle(f32(tx + dx[idx + 2]), f32(ty + dy[idx + 2]), 6)
                self.timeout()
                self.draw_style = 0
                self.tip_x = f32(tx + dx[idx])
                self.tip_y = f32(ty + dy[idx])
            self.pump()
            self.timeout()
            self.draw_flower()

    def draw_flower(self):
        pi = 4.0 * math.atan(1.0)
        flower_x, flower_y = self.tip_x, self.tip_y
        self.fill = self.colour_1_15()
        radius = 8
        for _ring in (3, 6, 9):
            t = 0.0
            while t <= pi:
                round_radius = round_to_integer(radius * math.cos(t))
                petal_x = round_radius * math.cos(t)
                petal_y = round_to_integer(round_radius * math.sin(t))
                self.draw_width = 1
                # x is formed in 64 bits; y is a 32-bit sum of the tip and a whole number.
                x = flower_x + petal_x - 6
                y = f32(flower_y + petal_y)
                self.circle(x, y, 9, self.colour_0_14())
                self.draw_style = 2
                self.circle(x, y, 9)
                self.pump()
                self.timeout()
                self.pump()
                t += 0.52
            self.pump()
            radius += 9
        self.fill_style = 0
        self.fill = self.colour_0_14()
        self.circle(f32(flower_x + 8), flower_y, 7, self.colour_0_14())

    def draw_big_heart(self):
        self.fill = WHITE
        self.draw_style = 0
        self.circle(0, 0, 138)
        self.wait_a_bit()
        pi = 22 / 7
        self.draw_width = 3
        self.draw_style = 0
        radius = 100
        scale = 100
        t = -pi / 2
        pairs = 0
        while t <= 0:
            pt_y = radius * math.cos(2 * t) * math.sqrt(abs(math.sin(t)))
            pt_x = scale * math.sin(2 * t) * math.sqrt(abs(math.cos(t)))
            self.line(0, 0, pt_x, pt_y, RED)
            self.pump()
            self.line(0, 0, -pt_x, pt_y, RED)
            self.pump()
            pairs += 1
            t += 0.01
        self.heart_pairs = pairs
        self.pump()
        self.timeout()
        self.draw_style = 2
        self.draw_width = 1
        self.fill_style = 0
        self.fill = self.colour_1_15()
        for _ in range(3):
            self.timeout()
        radius = 25
        t = 0.0
        pt_x = pt_y = 0.0
        while t <= pi:
            round_radius = round_to_integer(radius * math.cos(t))
            pt_x = round_radius * math.cos(t)
            pt_y = round_radius * math.sin(t)
            self.circle(pt_x - 12, pt_y + 32, 12, self.colour_0_14())
            t += 0.52
        self.pump()
        self.draw_style = 2
        self.fill = self.colour_0_14()
        # The centre disc is placed from the last petal's offset.
        self.circle(pt_x - 25, pt_y + 32, 7, self.colour_0_14())
        for _ in range(5):
            self.timeout()
        self.pump()

    def draw_heart_ring(self):
        self.fore = RED
        pi = 4.0 * math.atan(1.0)
        self.fill_style = 0
        radius = 120
        # The ring angle is still 0 here, so the dot lands on (120, 0).
        self.pset(radius * math.cos(0.0), radius * math.sin(0.0))
        k = 0
        t = -pi
        step = 2 * pi / 32
        while t <= pi:
            k += 1
            self.ring_x[k] = f32(radius * math.cos(t))
            self.ring_y[k] = f32(radius * math.sin(t))
            t += step
        self.ring_count = k
        self.pump()
        self.draw_style = 0
        radius = 15
        idx = 1
        pairs = 0
        # The body adds 2 to its own counter, so it runs for 1, 5, ..., 29.
        while idx <= 32:
            self.pump()
            self.draw_width = 2
            cx, cy = self.ring_x[idx], self.ring_y[idx]
            t = -pi / 2
            while t <= 0:
                pt_y = radius * math.cos(2 * t) * math.sqrt(abs(math.sin(t)))
                pt_x = radius * math.sin(2 * t) * math.sqrt(abs(math.cos(t)))
                self.line(cx, cy, pt_x + cx, pt_y + cy)
                self.pump()
                self.line(cx, cy, -pt_x + cx, pt_y + cy)
                self.pump()
                pairs += 1
                t += 0.05
            self.timeout()
            idx += 2
            self.fill = self.colour_1_15()
            radius = 15
            self.draw_style = 2
            cx, cy = self.ring_x[idx], self.ring_y[idx]
            t = 0.0
            while t <= pi:
                round_radius = round_to_integer(radius * math.cos(t))
                px = round_radius * math.cos(t)
                py = round_radius * math.sin(t)
                self.draw_width = 1
                self.circle(px + cx - 6, py + cy, 7, self.colour_0_14())
                self.timeout()
                self.pump()
                t += 0.52
            self.fill_style = 0
            self.fill = self.colour_0_14()
            self.circle(cx, cy, 4, self.colour_0_14())
            self.timeout()
            idx += 2
        self.ring_heart_pairs = pairs
        self.pump()
        self.pause()


def self_test():
    """Checks the model against fixed facts of the show, without a trace."""
    import random as _random
    rng = _random.Random(5)
    lines = []

    class Recorder(Trace):
        # Accepts whatever the model writes and serves it fresh random numbers.
        def expect(self, line):
            lines.append(line)

        def random(self):
            v = f32(rng.random())
            if v == 1.0:
                v = 0.0
            lines.append('random %.9g' % v)
            return v

    rec = Recorder([])
    show = Show(rec)
    show.pump()
    show.back_color(show.colour_0_15())
    show.grow_vines()
    show.pump()
    show.draw_big_heart()
    show.pump()
    show.draw_heart_ring()
    assert show.table_count == 36, show.table_count
    assert (show.dir_x[16], show.dir_y[16]) == (20.0, 0.0)
    assert show.dir_x[1] == -20.0 and -2e-6 < show.dir_y[1] < -1.5e-6, show.dir_y[1]
    assert show.dir_x[31] == -20.0 and 1.5e-6 < show.dir_y[31] < 2e-6, show.dir_y[31]
    assert show.heart_pairs == 158, show.heart_pairs
    assert show.ring_count == 32, show.ring_count
    assert show.ring_heart_pairs == 8 * 32, show.ring_heart_pairs
    assert (show.ring_x[1], show.ring_y[1]) == (-120.0, f32(120 * math.sin(-math.pi)))
    assert sum(1 for s in lines if s.startswith('random ')) == 1 + 1650 + 10 + 80
    assert sum(1 for s in lines if s == 'timeout') == 1800 + 9 + 72
    assert round_to_integer(2.5) == 2 and round_to_integer(3.5) == 4 and round_to_integer(-2.5) == -2
    assert '%.9g' % f32(-4.0 * math.pi / 3) == '-4.18879032'
    print('model: self-test passed')
    return 0


def main(argv):
    if len(argv) > 2:
        print('usage: trace_model.py [TRACE | - | --self-test]', file=sys.stderr)
        return 2
    if len(argv) == 2 and argv[1] == '--self-test':
        return self_test()
    if len(argv) == 2 and argv[1] != '-':
        with open(argv[1], encoding='ascii', newline='') as f:
            text = f.read()
    else:
        text = sys.stdin.read()
    lines = text.split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    trace = Trace(lines)
    try:
        passes = Show(trace).run()
    except Mismatch as m:
        number, expected, actual = m.args
        if actual is None:
            actual = '<end of trace: the trace stops mid-pass>'
        print("model: line %d: expected '%s', got '%s'" % (number, expected, actual))
        return 1
    print('model: 1 passed, 0 failed (%d lines, %d passes)' % (len(lines), passes))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
