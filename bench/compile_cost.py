"""What compiling the C++ core costs, for bench/run.py.

  core-compile   the cost of each shipped source at the shipped flags, the
                 whole core as one unity unit, and the floor of its headers
  core-levers    the whole core as one unity unit under other compilers,
                 levels and standards, with where the time goes (g++
                 -ftime-report, clang++ -ftime-trace by template and by
                 function), the details written to a report file

Instruction counts come from callgrind (the same on a busy machine as on an
idle one); CPU seconds are user + system time of the compiler and its
children, medians of interleaved runs.
"""

import json
import os
import re
import shutil
import statistics
import subprocess
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORE = ROOT / "mistrel-derive" / "core"
BUILD_RS = ROOT / "mistrel-derive" / "build.rs"


def source_lines():
    """The `derive` lines of core/sources.txt: each a path relative to core/
    and, where the line gives one, the cost build.rs balances units by."""
    out = []
    for line in (CORE / "sources.txt").read_text().splitlines():
        words = line.split()
        if len(words) >= 2 and words[0] == "derive":
            out.append((words[1], int(words[2]) if len(words) > 2 and words[2].isdigit() else None))
    return out


def shipped_sources():
    return [path for path, _ in source_lines()]


def shipped_flags():
    """The flags build.rs compiles the core with (GNU style), read from it so
    that the figures follow it: its standard and level, and the flags of its
    plug-in object."""
    text = BUILD_RS.read_text()
    std = re.search(r'"-std=(c\+\+\w+)"', text)
    level = re.search(r'const OPT_LEVEL: &str = "(-O\w*)"', text)
    if not std or not level:
        raise SystemExit(f"compile_cost: no -std= or OPT_LEVEL found in {BUILD_RS}")
    return [f"-std={std.group(1)}", level.group(1),
            "-DNDEBUG", "-fPIC", "-fvisibility=hidden", "-fvisibility-inlines-hidden"]


def balance_table():
    """The table build.rs balances its units by, in millions of instructions
    each source adds: in core/sources.txt, or else in build.rs itself."""
    listed = {path: cost for path, cost in source_lines() if cost is not None}
    if listed:
        return listed
    return {m.group(1): int(m.group(2)) for m in
            re.finditer(r'\("([\w/]+\.cpp)", (\d+)\)', BUILD_RS.read_text())}


def default_cxx():
    return os.environ.get("CXX", "c++").split()


class Unit:
    """One compile: a source under core/, or generated text."""

    def __init__(self, name, path=None, text=None, include_dirs=()):
        self.name, self.path, self.text, self.include_dirs = name, path, text, include_dirs


def std_includes(sources):
    """Every `#include <...>` of the shipped sources and the project headers
    they reach, in order of first appearance."""
    seen, order, pending, visited = set(), [], [CORE / s for s in sources], set()
    while pending:
        f = pending.pop(0)
        if f in visited or not f.exists():
            continue
        visited.add(f)
        for line in f.read_text(errors="replace").splitlines():
            m = re.match(r'\s*#\s*include\s*([<"])([^>"]+)[>"]', line)
            if not m:
                continue
            if m.group(1) == "<":
                if m.group(2) not in seen:
                    seen.add(m.group(2))
                    order.append(m.group(2))
            else:
                for base in (f.parent, CORE):
                    if (base / m.group(2)).exists():
                        pending.append((base / m.group(2)).resolve())
                        break
    return order


def include_lines(rel):
    return "".join(line + "\n" for line in (CORE / rel).read_text().splitlines()
                   if re.match(r"\s*#\s*include\b", line))


def units_of_core(sources):
    """The units core-compile measures: each source, each source's include
    lines alone, the unity unit, and the floor of the standard headers."""
    units = []
    for rel in sources:
        units.append(Unit(rel, path=CORE / rel))
        units.append(Unit(rel + " (includes)", text=include_lines(rel),
                          include_dirs=[CORE / Path(rel).parent]))
    units.append(unity_unit(sources))
    units.append(Unit("standard headers", text="".join(
        f"#include <{h}>\n" for h in std_includes(sources))))
    return units


def unity_unit(sources):
    return Unit("unity", text="".join(f'#include "{s}"\n' for s in sources))


def compile_cmd(cxx, flags, unit, src, extra=()):
    dirs = [f"-I{CORE}"] + [f"-I{d}" for d in unit.include_dirs]
    return cxx + flags + dirs + list(extra) + ["-c", str(src), "-o", os.devnull]


def source_file(unit, tmp):
    if unit.path:
        return unit.path
    src = Path(tmp) / "unit.cpp"
    src.write_text(unit.text)
    return src


def instructions(cxx, flags, unit, extra=()):
    """Instructions the compiler and its children run on `unit` (millions)."""
    with tempfile.TemporaryDirectory(prefix="mistrel-cc-") as tmp:
        src = source_file(unit, tmp)
        r = subprocess.run(["valgrind", "--tool=callgrind", "--trace-children=yes",
                            f"--callgrind-out-file={tmp}/cg.%p"] + compile_cmd(cxx, flags, unit, src, extra),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0:
            raise SystemExit(f"compiling {unit.name} failed:\n{r.stdout[-3000:]}")
        total = 0
        for f in Path(tmp).glob("cg.*"):
            for line in f.read_text(errors="replace").splitlines():
                if line.startswith("summary:"):
                    total += int(line.split()[1])
        return total / 1e6


def cpu_seconds(cxx, flags, unit, extra=()):
    """CPU seconds of one compile, or None with the first error if it fails."""
    with tempfile.TemporaryDirectory(prefix="mistrel-cc-") as tmp:
        src = source_file(unit, tmp)
        times = Path(tmp) / "time"
        r = subprocess.run(["/usr/bin/time", "-o", str(times), "-f", "%U %S"]
                           + compile_cmd(cxx, flags, unit, src, extra),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0:
            first = next((line for line in r.stdout.splitlines() if "error" in line), r.stdout[:200])
            return None, first.strip()
        user, sys_ = times.read_text().split()[-2:]
        return float(user) + float(sys_), r.stdout


def bench_core_compile(args):
    cxx, flags = default_cxx(), shipped_flags()
    sources = shipped_sources()
    if getattr(args, "unity", False):
        unity = unity_unit(sources)
        counted = f"{instructions(cxx, flags, unity):.0f}M instructions, " if shutil.which("valgrind") else ""
        secs = statistics.median(cpu_seconds(cxx, flags, unity)[0] for _ in range(args.runs))
        print(f"== the shipped core as one unity unit ({' '.join(cxx)} {' '.join(flags)}): "
              f"{counted}{secs:.2f}s CPU (median of {args.runs}; budget: under 1.5s)")
        return
    units = units_of_core(sources)
    counted = bool(shutil.which("valgrind"))
    how = "millions of instructions (callgrind)" if counted else \
        f"CPU seconds, medians of {args.runs} (no valgrind: install it for instruction counts)"
    print(f"== compile cost of the shipped core, {' '.join(cxx)} {' '.join(flags)}, in {how}")
    jobs = args.jobs or 4
    if counted:
        with ThreadPoolExecutor(jobs) as pool:
            cost = dict(zip([u.name for u in units],
                            pool.map(lambda u: instructions(cxx, flags, u), units)))
    else:
        samples = {u.name: [] for u in units}
        for _ in range(args.runs):
            for u in units:
                samples[u.name].append(cpu_seconds(cxx, flags, u)[0] or 0.0)
        cost = {k: statistics.median(v) for k, v in samples.items()}
    unit = "M" if counted else "s"
    table = balance_table() if counted else {}
    rows = sorted(sources, key=lambda s: -cost[s])
    print(f"  {'source':28} {'whole':>8} {'own':>8}" + (f" {'balance':>9}" if table else ""))
    for s in rows:
        own = cost[s] - cost[s + " (includes)"]
        line = f"  {s:28} {cost[s]:7.0f}{unit} {own:7.0f}{unit}"
        if table:
            line += f" {table.get(s, 0):8}M" + (
                f"  (off by {own / table[s] - 1:+.0%})" if s in table and abs(own / table[s] - 1) > 0.25
                else "")
        print(line)
    total = sum(cost[s] for s in sources)
    own_total = sum(cost[s] - cost[s + " (includes)"] for s in sources)
    print(f"  every source alone: {total:.0f}{unit}, of which {own_total:.0f}{unit} beyond their "
          f"includes")
    print(f"  the whole core as one unity unit: {cost['unity']:.0f}{unit}; its standard headers "
          f"alone ({len(std_includes(sources))} of them): {cost['standard headers']:.0f}{unit} "
          f"({cost['standard headers'] / cost['unity']:.0%} of the unity unit)")
    secs = statistics.median(
        cpu_seconds(cxx, flags, unity_unit(sources))[0] for _ in range(args.runs))
    print(f"  the unity unit in CPU seconds (median of {args.runs}): {secs:.2f}s "
          f"(budget: under 1.5s)")
    if counted:
        print(f"  that is {cost['unity'] / secs / 1000:.2f} billion instructions a second here: "
              f"1.5s is about {1.5 * cost['unity'] / secs:.0f}M")


# --------------------------------------------------------------------------
# Levers.

def levers():
    """(label, compiler, flags) for each setting measured."""
    base = ["-DNDEBUG", "-fPIC", "-fvisibility=hidden", "-fvisibility-inlines-hidden"]
    out = []
    # The shipped standard first, so that the ratios are to what ships.
    shipped = shipped_flags()[0][len("-std="):]
    for std in [shipped] + [s for s in ["c++17", "c++20"] if s != shipped]:
        for cxx, levels, extra in [("g++", ["-Og", "-O0", "-O1"], []),
                                   ("clang++", ["-O0", "-O1"], []),
                                   ("clang++", ["-O0", "-O1"], ["-stdlib=libc++"])]:
            if not shutil.which(cxx):
                continue
            for level in levels:
                name = f"{cxx} {' '.join(extra + [level])} -std={std}"
                out.append((name, [cxx], [f"-std={std}", level] + base + extra))
    return out


def time_report(text):
    """g++ -ftime-report: the phases and the 15 costliest items, as
    (name, user + system seconds)."""
    phases, items = [], []
    for line in text.splitlines():
        m = re.match(r"\s*(.+?)\s*:\s*([0-9.]+)\s*\(\s*\d+%\)\s*([0-9.]+)", line)
        if not m:
            continue
        row = (m.group(1), float(m.group(2)) + float(m.group(3)))
        (phases if row[0].startswith("phase ") else items).append(row)
    items.sort(key=lambda r: -r[1])
    return phases, items[:15]


def self_times(events):
    """Each complete event with its time less that of the events nested in
    it (microseconds), so that nested instantiations count once, and the
    event it is nested in."""
    by_tid = {}
    for e in events:
        if e.get("ph") == "X" and not e.get("name", "").startswith("Total "):
            by_tid.setdefault(e.get("tid"), []).append(e)
    out = []
    for evs in by_tid.values():
        evs.sort(key=lambda e: (e["ts"], -e["dur"]))
        stack = []
        for e in evs:
            while stack and stack[-1][0]["ts"] + stack[-1][0]["dur"] <= e["ts"]:
                out.append(stack.pop())
            if stack:
                stack[-1][1] -= e["dur"]
            stack.append([e, e["dur"], stack[-1][0] if stack else None])
        out.extend(stack)
    return [(e, max(s, 0), parent) for e, s, parent in out]


def template_key(detail):
    """`std::vector<mistrel::Token>::push_back(...)` -> `std::vector`: the
    first templated name, so that every specialisation and member counts
    under its template."""
    i = detail.find("<")
    return detail[:i] if i > 0 else detail


def specialisation(detail):
    """`std::vector<mistrel::Token>::push_back` -> `std::vector<mistrel::Token>`."""
    i = detail.find("<")
    if i < 0:
        return detail
    depth = 0
    for j in range(i, len(detail)):
        depth += {"<": 1, ">": -1}.get(detail[j], 0)
        if depth == 0:
            return detail[:j + 1]
    return detail


def trace_report(trace_file, label, out):
    """clang's -ftime-trace aggregated by template and by function; returns
    summary lines."""
    data = json.loads(Path(trace_file).read_text())
    events = data["traceEvents"] if isinstance(data, dict) else data
    totals = {e["name"][6:]: e["dur"] / 1e6 for e in events
              if e.get("name", "").startswith("Total ") and "dur" in e}
    selfs = self_times(events)
    by_kind = {}
    templates = {}
    functions = {}
    backend_functions = {}
    files = {}
    std_headers = 0
    for e, s, parent in selfs:
        name, detail = e["name"], e.get("args", {}).get("detail", "")
        by_kind[name] = by_kind.get(name, 0) + s
        if name in ("InstantiateClass", "InstantiateFunction"):
            t = templates.setdefault(template_key(detail), [0, set(), set()])
            t[0] += s
            t[1].add(specialisation(detail))
            t[2].add(detail)
        if name in ("InstantiateFunction", "ParseFunctionDefinition", "DebugFunction"):
            functions[detail] = functions.get(detail, 0) + s
        if name in ("CodeGen Function", "OptFunction", "RunPass", "RunLoopPass"):
            if name in ("CodeGen Function", "OptFunction"):
                backend_functions[detail] = backend_functions.get(detail, 0) + s
        if name == "Source":
            files[detail] = files.get(detail, 0) + s
            outer = parent.get("args", {}).get("detail", "") if parent else ""
            in_std = parent and parent["name"] == "Source" and not outer.startswith(str(ROOT))
            if not detail.startswith(str(ROOT)) and not in_std:
                std_headers += e["dur"]
    lines = []
    w = lines.append
    w(f"-- {label} -ftime-trace")
    w("totals (s): " + ", ".join(f"{k} {v:.2f}" for k, v in sorted(totals.items(), key=lambda kv: -kv[1])[:12]))
    w("self time by event kind (s):")
    for k, v in sorted(by_kind.items(), key=lambda kv: -kv[1])[:15]:
        w(f"  {v / 1e6:7.3f}  {k}")
    inst = sum(t[0] for t in templates.values())
    std = sum(t[0] for k, t in templates.items() if k.startswith("std::") or k.startswith("__gnu"))
    w(f"template instantiation, self time: {inst / 1e6:.3f}s, of which the standard library's "
      f"{std / 1e6:.3f}s; {len(templates)} templates, "
      f"{sum(len(t[1]) for t in templates.values())} specialisations, "
      f"{sum(len(t[2]) for t in templates.values())} instantiations")
    w("top 20 templates by self time of their instantiations (s, specialisations, instantiations):")
    for k, t in sorted(templates.items(), key=lambda kv: -kv[1][0])[:20]:
        w(f"  {t[0] / 1e6:7.3f}  {len(t[1]):4}  {len(t[2]):5}  {k}")
    w("top 20 functions by frontend self time (parse and instantiate):")
    for k, v in sorted(functions.items(), key=lambda kv: -kv[1])[:20]:
        w(f"  {v / 1e6:7.3f}  {k[:150]}")
    std_fns = {k: v for k, v in backend_functions.items() if is_std_function(k)}
    w(f"backend (codegen and optimisation) by function: {len(backend_functions)} functions, "
      f"{sum(backend_functions.values()) / 1e6:.3f}s; the standard library's "
      f"{len(std_fns)} ({len(std_fns) / max(len(backend_functions), 1):.0%}), "
      f"{sum(std_fns.values()) / 1e6:.3f}s; top 10:")
    for k, v in sorted(backend_functions.items(), key=lambda kv: -kv[1])[:10]:
        w(f"  {v / 1e6:7.3f}  {k[:150]}")
    w(f"parsing the standard headers (what the project's files include, with all it does): "
      f"{std_headers / 1e6:.3f}s; top 15 files by self time:")
    for k, v in sorted(files.items(), key=lambda kv: -kv[1])[:15]:
        w(f"  {v / 1e6:7.3f}  {k}")
    out.write("\n".join(lines) + "\n\n")
    return lines


def probe_rows(args, sources, unity):
    """Where g++'s time at the shipped flags goes, by compiles that leave a
    part out, and what it generates code for."""
    shipped = shipped_flags()
    headers = std_includes(sources)
    floor = Unit("standard headers", text="".join(f"#include <{h}>\n" for h in headers))
    no_abi = unity_unit([s for s in sources if s != "abi/abi.cpp"])
    # The next standard, for what moving to it would cost.
    as20 = shipped_with_std("c++20")
    probes = [
        ("the unity unit", unity, shipped, []),
        ("its front end alone (-fsyntax-only)", unity, shipped, ["-fsyntax-only"]),
        ("without code for implicit template instances (-fno-implicit-templates; "
         "does not link)", unity, shipped, ["-fno-implicit-templates"]),
        ("all but abi/abi.cpp (which throws and catches)", no_abi, shipped, []),
        ("the same with -fno-exceptions", no_abi, shipped, ["-fno-exceptions"]),
        (f"its {len(headers)} standard headers alone", floor, shipped, []),
        ("the same as C++20", floor, as20, []),
        ("the unity unit as C++20", unity, as20, []),
    ]
    if args.instructions and shutil.which("valgrind"):
        with ThreadPoolExecutor(args.jobs or 4) as pool:
            counts = list(pool.map(lambda p: instructions(["g++"], p[2], p[1], p[3]), probes))
        print(f"  where g++ {' '.join(shipped[:2])} spends it (millions of instructions, callgrind):")
        for (name, *_), n in zip(probes, counts):
            print(f"    {n:7.0f}M  {n / counts[0]:4.0%}  {name}")
    else:
        samples = {p[0]: [] for p in probes}
        for _ in range(args.runs):
            for name, unit, flags, extra in probes:
                secs, msg = cpu_seconds(["g++"], flags, unit, extra)
                samples[name].append(secs if secs is not None else float("nan"))
        print(f"  where g++ {' '.join(shipped[:2])} spends it (CPU seconds, medians of {args.runs}; "
              f"--instructions counts instructions instead):")
        for name, *_ in probes:
            print(f"    {statistics.median(samples[name]):6.2f}s  {name}")
    functions_emitted(shipped, unity)
    # Without inlining, every function it instantiates or defines.
    functions_emitted([f if not f.startswith("-O") else "-O0" for f in shipped], unity)


def shipped_with_std(std):
    return [f if not f.startswith("-std=") else f"-std={std}" for f in shipped_flags()]


def functions_emitted(flags, unity):
    """The functions g++ generates code for in the unity unit, by owner."""
    with tempfile.TemporaryDirectory(prefix="mistrel-nm-") as tmp:
        src = Path(tmp) / "unity.cpp"
        src.write_text(unity.text)
        obj = Path(tmp) / "unity.o"
        subprocess.run(["g++"] + flags + [f"-I{CORE}", "-c", str(src), "-o", str(obj)], check=True)
        nm = subprocess.run(["nm", "-C", "--defined-only", str(obj)], check=True,
                            stdout=subprocess.PIPE, text=True).stdout
    names = [line.split(" ", 2)[2] for line in nm.splitlines()
             if len(line.split(" ", 2)) == 3 and line.split(" ", 2)[1] in "tTwW"]
    std = [n for n in names if is_std_function(n)]
    kinds = {}
    for n in std:
        k = template_key(n)
        kinds[k] = kinds.get(k, 0) + 1
    top = ", ".join(f"{k} {v}" for k, v in sorted(kinds.items(), key=lambda kv: -kv[1])[:8])
    print(f"  g++ {' '.join(flags[:2])} generates code for {len(names)} functions, "
          f"{len(std)} ({len(std) / max(len(names), 1):.0%}) of them the standard library's: {top}")


def is_std_function(name):
    """A function of the standard library, by its demangled or mangled name."""
    return name.startswith(("std::", "__gnu_cxx::", "_ZNSt", "_ZSt", "_ZNKSt", "_ZNK9__gnu_cxx",
                            "_ZN9__gnu_cxx", "_ZNSa", "_ZNSs", "_ZNKSs", "_ZNSi", "_ZNSo"))


def bench_core_levers(args):
    sources = shipped_sources()
    unity = unity_unit(sources)
    settings = levers()
    report = Path(args.report or ROOT / "build" / "bench" / "levers.txt")
    report.parent.mkdir(parents=True, exist_ok=True)
    print(f"== the whole core as one unity unit on one core, CPU seconds, medians of {args.runs} "
          f"interleaved runs; details in {report}")
    samples = {name: [] for name, _, _ in settings}
    failed = {}
    for _ in range(args.runs):
        for name, cxx, flags in settings:
            if name in failed:
                continue
            secs, msg = cpu_seconds(cxx, flags, unity)
            if secs is None:
                failed[name] = msg
            else:
                samples[name].append(secs)
    shipped = None
    for name, _, flags in settings:
        if name in failed:
            print(f"  {name:42} does not compile: {failed[name][:110]}")
            continue
        m = statistics.median(samples[name])
        if shipped is None:
            shipped = m
        print(f"  {name:42} {m:6.2f}s  ({m / shipped:.2f}x the first)")
    probe_rows(args, sources, unity)
    with open(report, "w") as out:
        out.write("# Where compiling the core's unity unit goes\n\n")
        for flags in [shipped_flags()]:
            secs, text = cpu_seconds(["g++"], flags, unity, ["-ftime-report"])
            if secs is None:
                continue
            phases, items = time_report(text)
            lines = [f"-- g++ {' '.join(flags)} -ftime-report ({secs:.2f}s CPU)", "phases (s):"]
            lines += [f"  {v:7.2f}  {k}" for k, v in phases]
            lines += ["top 15 items (s):"] + [f"  {v:7.2f}  {k}" for k, v in items]
            out.write("\n".join(lines) + "\n\n")
            print("  g++ -Og -ftime-report: " + ", ".join(f"{k[6:]} {v:.2f}s" for k, v in phases if v >= 0.05))
            print("    top items: " + ", ".join(f"{k} {v:.2f}s" for k, v in items[:6]))
        if shutil.which("clang++"):
            for level in ["-O0", "-O1"]:
                with tempfile.TemporaryDirectory(prefix="mistrel-trace-") as tmp:
                    src = Path(tmp) / "unity.cpp"
                    src.write_text(unity.text)
                    obj = Path(tmp) / "unity.o"
                    cmd = ["clang++", shipped_flags()[0], level] + shipped_flags()[2:] + [
                        f"-I{CORE}", "-ftime-trace", "-ftime-trace-granularity=0",
                        "-c", str(src), "-o", str(obj)]
                    subprocess.run(cmd, check=True)
                    lines = trace_report(Path(tmp) / "unity.json", " ".join(cmd[:-6]), out)
                print(f"  clang++ {level} -ftime-trace: " + lines[1][:300])
                print("    " + next(line for line in lines if line.startswith("template instantiation")))
