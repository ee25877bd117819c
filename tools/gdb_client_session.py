# Run inside gdb-multiarch (gdb -x) against `morvex --headless --gdb` and the gdb_target
# cartridge's ELF: breakpoints, steps, watchpoints, reverse steps and reverse continues, with
# the registers and memory checked at each stop. Prints "ALL CHECKS PASSED" at the end; a
# failed check raises a gdb error with its description.
import gdb

REGS = ["d%d" % i for i in range(8)] + ["a%d" % i for i in range(6)] + ["fp", "sp", "ps", "pc"]


stops = []


def on_stop(event):
    """What stopped the program: the breakpoint or watchpoint numbers, or none."""
    numbers = [b.number for b in getattr(event, "breakpoints", [])]
    stops.append(numbers)


gdb.events.stop.connect(on_stop)


def run(command):
    """Runs a command; returns the numbers of the breakpoints that stopped it ([] for none)."""
    del stops[:]
    gdb.execute(command, to_string=True)
    return stops[-1] if stops else None


def reg(name):
    return int(gdb.parse_and_eval("$" + name)) & 0xFFFFFFFF


def sym(name):
    return int(gdb.parse_and_eval("(unsigned int)&" + name)) & 0xFFFFFF


def u32(name):
    return int(gdb.parse_and_eval("*(unsigned int *)&" + name)) & 0xFFFFFFFF


def machine():
    """Every register and the cartridge's variables: what a point in time looks like."""
    state = {r: reg(r) for r in REGS + ["usp", "ssp"]}
    for v in ("counter", "frames", "mirror"):
        state[v] = u32(v)
    return state


def check(condition, what, detail=""):
    if not condition:
        raise gdb.GdbError("CHECK FAILED: %s %s" % (what, detail))
    print("ok: " + what)


def same(a, b, what):
    diff = {k: (hex(a[k]), hex(b[k])) for k in a if a[k] != b[k]}
    check(not diff, what, str(diff))


# Stopped before the first instruction: the reset vector's program counter and stack.
check(reg("pc") == sym("start"), "stopped at the reset vector's address")
check(reg("sp") == 0xFFFE00 and reg("ssp") == 0xFFFE00 and reg("ps") == 0x2700,
      "supervisor stack and SR as the reset leaves them")

run("break main_loop")
out = run("continue")
check(out == [1] and reg("pc") == sym("main_loop"), "breakpoint at a label", out)
check(reg("d0") == 0 and reg("a0") == sym("counter") and u32("counter") == 0,
      "registers and memory at the first pass")

run("stepi")
check(reg("pc") == sym("main_loop") + 2 and reg("d0") == 1, "one instruction stepped")
while reg("pc") != sym("store"):
    run("stepi")
at_store1 = machine()
check(at_store1["d1"] == 3 and at_store1["counter"] == 0, "stepped to the store, d1 = 3 * d0")

run("delete")
run("watch *(unsigned int *)&counter")
out = run("continue")
check(out == [2] and u32("counter") == 1, "write watchpoint on a RAM variable", out)
check(reg("pc") == sym("after_store") and u32("counter") == 1, "stopped after the store")
hit1 = machine()
out = run("continue")
check(out == [2] and u32("counter") == 2 and reg("pc") == sym("after_store"),
      "second watchpoint hit", out)
hit2 = machine()

# Backward over a few instructions: the store is undone first.
run("reverse-stepi")
check(reg("pc") == sym("store") and u32("counter") == 1 and reg("d0") == 2,
      "reverse-stepi undoes the store")
run("reverse-stepi")
run("reverse-stepi")
check(reg("pc") == sym("store") - 4 and reg("d1") == 2, "two more instructions back")

# Back to the previous write of the variable: the first pass's store, before it ran, with
# every register as the forward run had them there.
out = run("reverse-continue")
check(out == [2] and reg("pc") == sym("store") and u32("counter") == 0,
      "reverse-continue to the last write, before it ran", out)
same(machine(), at_store1, "registers and memory as the forward run had them")

# Further back only an unchanged write remains: the start of the recording.
run("reverse-continue")
check(reg("pc") == sym("start") and reg("ps") == 0x2700 and reg("d0") == 0,
      "reverse-continue to the start of the recording, its first instruction")

# Forward again: the recording replays to the same points.
check(run("continue") == [2], "forward from the start to the watchpoint")
same(machine(), hit1, "first hit replayed")
run("continue")
same(machine(), hit2, "second hit replayed")
out = run("continue")
check(out == [2] and u32("counter") == 3, "past the recording, the run goes on live", out)

out = gdb.execute("monitor z80", to_string=True)
check("PC=" in out and "reset held" in out, "monitor z80 shows the Z80 held in reset", out)
out = gdb.execute("monitor vdp", to_string=True)
check("R01=64" in out and "beam: line" in out, "monitor vdp shows register 1 and the beam", out)
out = gdb.execute("info registers usp ssp", to_string=True)
check("usp" in out and "ssp" in out, "USP and SSP through the target description", out)
print("ALL CHECKS PASSED")
