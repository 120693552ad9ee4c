#!/usr/bin/python3
"""Turns the raw runs of bench/run.sh into the table a person reads and the same as CSV.

Every figure is the median of the runs whose download was complete and correct; failed runs
count in the check column only. Ratios are plovik's figure over the other tool's at the same
connection count: below 1.00 plovik is ahead.
"""

import argparse
import csv
import statistics
import sys
from collections import OrderedDict

MIB = 1024 * 1024
SECTIONS = ["unthrottled", "throttled", "uneven", "small", "tiny", "startup", "https", "http2", "limited", "cpu",
            "queue"]
TRANSFER_SECTIONS = {"unthrottled", "throttled", "uneven", "small", "tiny", "startup", "https", "http2", "limited"}
LIST_SECTIONS = {"small": "small files", "tiny": "tiny files"}
RAW_FIELDS = ["section", "tool", "conns", "run", "status", "wall", "cpu", "rss_kib", "bytes", "tcp",
              "instr", "extra", "note"]


class Case:
    def __init__(self, section, tool, conns):
        self.section, self.tool, self.conns = section, tool, conns
        self.runs = []
        self.command = ""

    @property
    def ok_runs(self):
        return [r for r in self.runs if r["status"] == "ok"]

    def median(self, field):
        values = [float(r[field]) for r in self.ok_runs if r[field] not in ("", None)]
        return statistics.median(values) if values else None

    def extra_median(self, key):
        values = []
        for run in self.ok_runs:
            for pair in filter(None, run["extra"].split(";")):
                name, _, value = pair.partition("=")
                if name == key:
                    values.append(float(value))
        return statistics.median(values) if values else None

    @property
    def bytes(self):
        return int(self.runs[0]["bytes"] or 0)

    @property
    def wall(self):
        return self.median("wall") if self.section != "cpu" else None

    @property
    def cpu(self):
        return self.median("cpu") if self.section != "cpu" else None

    @property
    def mib_per_s(self):
        wall = self.wall
        return self.bytes / MIB / wall if wall and self.bytes else None

    @property
    def peak_mib(self):
        rss = self.median("rss_kib")
        return rss / 1024 if rss and self.section != "cpu" else None

    @property
    def tcp(self):
        return self.median("tcp") if self.section in TRANSFER_SECTIONS else None

    @property
    def instr_per_mib(self):
        instr = self.median("instr") if self.section == "cpu" else None
        return instr / (self.bytes / MIB) if instr and self.bytes else None

    @property
    def check(self):
        if any(r["status"] == "missing" for r in self.runs):
            return "not built"
        ok, total = len(self.ok_runs), len(self.runs)
        return f"ok {ok}/{total}" if ok == total else f"FAIL {total - ok}/{total}"

    @property
    def notes(self):
        seen = OrderedDict()
        for run in sorted(self.runs, key=lambda r: r["status"] == "ok"):
            if run["note"]:
                seen.setdefault(run["note"], None)
        return list(seen)


def read_tsv(path):
    with open(path, newline="") as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def load(raw_path, cases_path):
    cases = OrderedDict()
    for fields in read_tsv(raw_path):
        run = dict(zip(RAW_FIELDS, fields + [""] * (len(RAW_FIELDS) - len(fields))))
        key = (run["section"], run["tool"], run["conns"])
        cases.setdefault(key, Case(*key)).runs.append(run)
    for section, tool, conns, command in read_tsv(cases_path):
        if (section, tool, conns) in cases:
            cases[(section, tool, conns)].command = command
    order = {name: i for i, name in enumerate(SECTIONS)}
    return OrderedDict(sorted(cases.items(), key=lambda kv: order.get(kv[0][0], len(order))))


def ratio(mine, theirs):
    return mine / theirs if mine is not None and theirs else None


class Report:
    def __init__(self, cases, meta):
        self.cases, self.meta = cases, meta

    def get(self, section, tool, conns):
        return self.cases.get((section, tool, str(conns)))

    def plovik_for(self, case):
        if case.tool == "plovik":
            return None
        return self.get(case.section, "plovik", case.conns)

    def wall_ratio(self, case):
        mine = self.plovik_for(case)
        return ratio(mine.wall, case.wall) if mine else None

    def cpu_ratio(self, case):
        mine = self.plovik_for(case)
        return ratio(mine.cpu, case.cpu) if mine else None

    def instr_ratio(self, case):
        mine = self.plovik_for(case)
        return ratio(mine.instr_per_mib, case.instr_per_mib) if mine else None

    def best_single_rate(self):
        """Throttled: what the server gives one connection, the best one-connection rate."""
        rates = [c.mib_per_s for c in self.cases.values()
                 if c.section == "throttled" and c.conns == "1" and c.mib_per_s]
        return max(rates) if rates else None

    def scaling(self, case):
        """Throttled: the rate over N times the best one-connection rate."""
        if case.section != "throttled" or case.conns == "1" or not case.mib_per_s:
            return None
        one = self.best_single_rate()
        return case.mib_per_s / (int(case.conns) * one) if one else None

    def uneven_ideal(self, case):
        """Uneven: the file over the total rate of N connections, one of them at a quarter."""
        rate = float(self.meta.get("rate_bytes", 0) or 0)
        if case.section != "uneven" or not rate or not case.bytes:
            return None
        return case.bytes / ((int(case.conns) - 0.75) * rate)

    def limit_share(self, case):
        """Limited: the measured rate over the limit the tool was given."""
        limit = float(self.meta.get("limit_bytes", 0) or 0)
        if case.section != "limited" or not limit or not case.mib_per_s:
            return None
        return case.mib_per_s * MIB / limit

    def note(self, case):
        parts = []
        share = self.limit_share(case)
        if share is not None:
            parts.append(f"{share * 100:.1f}% of the limit")
        if case.section == "cpu" and case.instr_per_mib:
            parts.append(f"{case.instr_per_mib / 1e6:.2f} M instructions/MiB ({self.meta.get('counter', '?')})")
        if case.section == "queue":
            add, tick = case.extra_median("add_seconds"), case.extra_median("tick_ms")
            if add is not None:
                parts.append(f"adding {case.conns}: {add:.3f} s")
            if tick is not None:
                parts.append(f"one tick: {tick:.2f} ms")
        scaling = self.scaling(case)
        if scaling is not None:
            parts.append(f"{scaling * 100:.0f}% of {case.conns}x the best 1-connection rate")
        ideal = self.uneven_ideal(case)
        if ideal is not None and case.wall:
            parts.append(f"{case.wall / ideal:.2f}x the time the total rate allows ({ideal:.2f} s)")
        parts.extend(case.notes[:2])
        return "; ".join(parts)

    def rows(self):
        for case in self.cases.values():
            primary = self.instr_ratio(case) if case.section == "cpu" else self.wall_ratio(case)
            yield case, primary

    # -- the table ----------------------------------------------------------------------------

    def print_table(self, out):
        meta = self.meta
        out.write("\nPlovik download benchmark, " + meta.get("started", "") + "\n")
        out.write("machine: " + meta.get("machine", "?") + " (a busy machine makes every figure rough)\n")
        versions = [f"{k[len('version_'):]}: {v}" for k, v in meta.items() if k.startswith("version_")]
        if versions:
            out.write("tools: " + "; ".join(versions) + "\n")
        out.write("medians of correct runs; plovik/tool = plovik's wall time (cpu section: instructions) over\n"
                  "the tool's at the same connection count, below 1.00 plovik is ahead; tcp = connections nginx saw\n\n")
        header = ["section", "tool", "conns", "wall s", "MiB/s", "CPU s", "peak MiB", "tcp", "plovik/tool",
                  "check", "note"]
        table = [header]
        for case, primary in self.rows():
            table.append([case.section, case.tool, case.conns, fmt(case.wall, 3), fmt(case.mib_per_s, 1),
                          fmt(case.cpu, 2), fmt(case.peak_mib, 1), fmt(case.tcp, 0), fmt(primary, 2),
                          case.check, self.note(case)])
        widths = [max(len(row[i]) for row in table) for i in range(len(header) - 1)]
        right = {2, 3, 4, 5, 6, 7, 8}
        previous = None
        for row in table:
            if previous is not None and row[0] != previous:
                out.write("\n")
            previous = row[0] if row is not header else None
            cells = [row[i].rjust(widths[i]) if i in right else row[i].ljust(widths[i])
                     for i in range(len(widths))]
            out.write("  ".join(cells + [row[-1]]).rstrip() + "\n")

    # -- the goals ----------------------------------------------------------------------------

    def goals(self):
        lines = []

        def verdict(name, passed, detail):
            lines.append((name, "n/a" if passed is None else "PASS" if passed else "MISS", detail))

        p10 = self.get("unthrottled", "plovik", 10)
        rivals = [c for c in (self.get("unthrottled", "aria2c", 10), self.get("unthrottled", "axel", 10))
                  if c and c.wall]
        curl = self.get("unthrottled", "curl", 1)
        if p10 and p10.wall and rivals:
            best = min(rivals, key=lambda c: c.wall)
            verdict("unthrottled: plovik x10 at least as fast as aria2c/axel x10", p10.wall <= best.wall,
                    f"{p10.wall:.3f} s against {best.tool} {best.wall:.3f} s")
        else:
            verdict("unthrottled: plovik x10 at least as fast as aria2c/axel x10", None, "not measured")
        if p10 and p10.wall and curl and curl.wall:
            verdict("unthrottled: plovik x10 within 10% of curl", p10.wall <= 1.10 * curl.wall,
                    f"{p10.wall:.3f} s against {curl.wall:.3f} s ({p10.wall / curl.wall:.2f}x)")
        else:
            verdict("unthrottled: plovik x10 within 10% of curl", None, "not measured")

        throttled = [c for c in self.cases.values()
                     if c.section == "throttled" and c.tool == "plovik" and c.conns != "1"]
        for case in throttled:
            scaling = self.scaling(case)
            verdict(f"throttled: plovik x{case.conns} within 5% of {case.conns}x one connection",
                    None if scaling is None else scaling >= 0.95,
                    "not measured" if scaling is None else f"{scaling * 100:.1f}%")
            rival = self.get("throttled", "aria2c", case.conns)
            r = ratio(case.wall, rival.wall) if rival else None
            verdict(f"throttled: plovik x{case.conns} no slower than aria2c x{case.conns}",
                    None if r is None else r <= 1.0, "not measured" if r is None else f"ratio {r:.2f}")
        if not throttled:
            verdict("throttled: plovik scaling and aria2c", None, "not measured")

        uneven = [c for c in self.cases.values() if c.section == "uneven" and c.tool == "plovik"]
        for case in uneven:
            ideal = self.uneven_ideal(case)
            verdict(f"uneven: plovik x{case.conns} within 10% of the time the total rate allows",
                    None if not case.wall else case.wall <= 1.10 * ideal,
                    "not measured" if not case.wall else f"{case.wall / ideal:.2f}x")
            for tool in ("aria2c", "axel"):
                rival = self.get("uneven", tool, case.conns)
                r = ratio(case.wall, rival.wall) if rival else None
                verdict(f"uneven: plovik x{case.conns} ahead of {tool} x{case.conns}",
                        None if r is None else r < 1.0, "not measured" if r is None else f"ratio {r:.2f}")

        limited = [c for c in self.cases.values() if c.section == "limited" and c.tool == "plovik"]
        for case in limited:
            share = self.limit_share(case)
            verdict(f"limited: plovik x{case.conns} within 5% of the limit",
                    None if share is None else abs(share - 1) <= 0.05,
                    "not measured" if share is None else f"{share * 100:.1f}% of the limit")
        if not limited:
            verdict("limited: plovik within 5% of the limit", None, "not measured")

        for conns in ("1", "10"):
            mine, theirs = self.get("cpu", "plovik", conns), self.get("cpu", "aria2c", conns)
            r = ratio(mine.instr_per_mib, theirs.instr_per_mib) if mine and theirs else None
            verdict(f"cpu: plovik x{conns} instructions per MiB no more than aria2c's",
                    None if r is None else r <= 1.0, "not measured" if r is None else f"ratio {r:.2f}")

        peaks = [(c.peak_mib, c) for c in self.cases.values()
                 if c.tool == "plovik" and c.section in TRANSFER_SECTIONS and c.peak_mib]
        if peaks:
            peak, case = max(peaks, key=lambda p: p[0])
            verdict("memory: plovik's peak under 40 MiB", peak < 40,
                    f"highest {peak:.1f} MiB ({case.section} x{case.conns})")
        else:
            verdict("memory: plovik's peak under 40 MiB", None, "not measured")

        for section, label in LIST_SECTIONS.items():
            mine = next((c for c in self.cases.values()
                         if c.section == section and c.tool == "plovik" and c.wall), None)
            rivals = [c for c in self.cases.values()
                      if mine and c.section == section and c.tool != "plovik" and c.wall and c.conns == mine.conns]
            if mine and rivals:
                best = min(rivals, key=lambda c: c.wall)
                verdict(f"{label}: plovik no slower than the fastest other tool", mine.wall <= best.wall,
                        f"{mine.wall:.3f} s against {best.tool} {best.wall:.3f} s")
            else:
                verdict(f"{label}: plovik no slower than the fastest other tool", None, "not measured")
            files = self.meta_count(section)
            verdict(f"{label}: plovik's connections no more than the files",
                    None if not mine or mine.tcp is None or not files else mine.tcp <= files,
                    "not measured" if not mine or mine.tcp is None else f"{mine.tcp:.0f} for {files} files")

        start = self.get("startup", "plovik", 1)
        others = [c for c in self.cases.values() if c.section == "startup" and c.tool != "plovik" and c.wall]
        if start and start.wall and others:
            best = min(others, key=lambda c: c.wall)
            verdict("startup: plovik-cli with one tiny file (for the record)", None,
                    f"{start.wall * 1000:.1f} ms, {start.cpu * 1000:.0f} ms CPU; {best.tool} {best.wall * 1000:.1f} ms")

        for section in ("https", "http2"):
            one, ten = self.get(section, "plovik", 1), self.get(section, "plovik", 10)
            if not (one and ten and one.wall and ten.wall):
                verdict(f"{section}: plovik x10 no slower than x1, curl and aria2c", None, "not measured")
                continue
            verdict(f"{section}: plovik x10 no slower than x1", ten.wall <= one.wall,
                    f"{ten.wall:.3f} s against {one.wall:.3f} s")
            for tool, conns in (("curl", 1), ("aria2c", 10)):
                rival = self.get(section, tool, conns)
                r = ratio(ten.wall, rival.wall) if rival else None
                verdict(f"{section}: plovik x10 no slower than {tool} x{conns}", None if r is None else r <= 1.0,
                        "not measured" if r is None else f"ratio {r:.2f}")

        queue = next((c for c in self.cases.values() if c.section == "queue"), None)
        add = queue.extra_median("add_seconds") if queue else None
        tick = queue.extra_median("tick_ms") if queue else None
        count = queue.conns if queue else "10000"
        verdict(f"queue: adding {count} under 2 s", None if add is None else add < 2.0,
                "not measured" if add is None else f"{add:.3f} s")
        verdict(f"queue: one tick with {count} under 20 ms", None if tick is None else tick < 20.0,
                "not measured" if tick is None else f"{tick:.2f} ms")
        peak = queue.peak_mib if queue else None
        verdict(f"queue: memory with {count} under 100 MiB", None if peak is None else peak < 100,
                "not measured" if peak is None else f"{peak:.1f} MiB")
        return lines

    def meta_count(self, section):
        return int(self.meta.get(f"count_{section}", 0) or 0)

    def print_goals(self, out):
        out.write("\ngoals\n")
        lines = self.goals()
        width = max(len(name) for name, _, _ in lines)
        for name, status, detail in lines:
            out.write(f"  {status:4}  {name.ljust(width)}  {detail}\n")

    # -- the CSV ------------------------------------------------------------------------------

    def write_csv(self, path):
        fields = ["section", "tool", "connections", "runs", "runs_ok", "bytes", "wall_s", "mib_per_s",
                  "cpu_s", "peak_mib", "tcp_connections", "instructions_per_mib", "plovik_wall_ratio",
                  "plovik_cpu_ratio", "plovik_instructions_ratio", "scaling", "add_seconds", "tick_ms",
                  "check", "note", "command"]
        with open(path, "w", newline="") as f:
            writer = csv.writer(f)
            writer.writerow(fields)
            for case in self.cases.values():
                writer.writerow([
                    case.section, case.tool, case.conns, len(case.runs), len(case.ok_runs), case.bytes,
                    num(case.wall, 6), num(case.mib_per_s, 3), num(case.cpu, 2), num(case.peak_mib, 2),
                    num(case.tcp, 0), num(case.instr_per_mib, 0), num(self.wall_ratio(case), 4),
                    num(self.cpu_ratio(case), 4), num(self.instr_ratio(case), 4), num(self.scaling(case), 4),
                    num(case.extra_median("add_seconds"), 6), num(case.extra_median("tick_ms"), 4),
                    case.check, self.note(case), case.command])


def fmt(value, digits):
    return "-" if value is None else f"{value:.{digits}f}"


def num(value, digits):
    return "" if value is None else f"{value:.{digits}f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--raw", required=True)
    parser.add_argument("--cases", required=True)
    parser.add_argument("--meta", required=True)
    parser.add_argument("--csv", required=True)
    args = parser.parse_args()
    meta = OrderedDict((fields[0], fields[1] if len(fields) > 1 else "") for fields in read_tsv(args.meta))
    cases = load(args.raw, args.cases)
    if not cases:
        sys.exit("report: no runs to report")
    report = Report(cases, meta)
    report.print_table(sys.stdout)
    report.print_goals(sys.stdout)
    report.write_csv(args.csv)


if __name__ == "__main__":
    main()
