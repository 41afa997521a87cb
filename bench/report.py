#!/usr/bin/env python3
"""Turns the JSON output of velmoran_bench into Markdown tables.

    bench/report.py RESULTS.json [THREADS.json ...]

RESULTS.json is the full run; each THREADS.json is a run of the frame
benchmarks alone at another LP_NUM_THREADS, shown in a table of their own.

Every figure is the median of its repetitions. Ratios are taken between
figures of the same run; absolute times vary between machines.
"""

import json
import sys

FRAME_BUDGET_MS = 1000.0 / 60.0
SIZES = [(1280, 720), (1920, 1080), (3840, 2160)]
UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def load(path):
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            raise SystemExit("benchmark %s failed: %s" % (b["run_name"], b.get("error_message")))
        is_median = b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median"
        is_single = b.get("run_type") == "iteration" and b.get("repetitions", 1) == 1
        if not (is_median or is_single):
            continue
        name = b["run_name"].split("/min_time")[0].split("/repeats")[0].split("/real_time")[0]
        runs[name] = b
    return data["context"], runs


class Figures:
    def __init__(self, context, runs):
        self.context = context
        self.runs = runs

    def ms(self, name):
        """Time per frame (or per call) of a benchmark, in milliseconds."""
        b = self.runs.get(name)
        if b is None:
            return None
        per_iteration = b["real_time"] * UNIT_MS[b["time_unit"]]
        return per_iteration / b.get("frames_per_iteration", 1)

    def counter(self, name, key):
        b = self.runs.get(name)
        return None if b is None else b.get(key)

    def cold(self, key):
        value = self.context.get(key)
        return None if value is None else float(value)


def fmt_time(ms):
    if ms is None:
        return "n/a"
    if ms < 0.001:
        return "%.0f ns" % (ms * 1e6)
    if ms < 1.0:
        return "%.2f µs" % (ms * 1e3)
    return "%.2f ms" % ms


def fmt_ratio(a, b):
    if a is None or b is None or b == 0:
        return "n/a"
    return "%.2f×" % (a / b)


def verdict(ok):
    return "met" if ok else "**not met**"


def slope(points):
    """Least-squares line through (megapixels, ms): (ms per MP, fixed ms)."""
    n = len(points)
    mx = sum(p[0] for p in points) / n
    my = sum(p[1] for p in points) / n
    sxx = sum((p[0] - mx) ** 2 for p in points)
    sxy = sum((p[0] - mx) * (p[1] - my) for p in points)
    k = sxy / sxx
    return k, my - k * mx


def table(f):
    rows = []

    def row(figure, plugin, reference="", ratio="", goal=""):
        rows.append((figure, plugin, reference, ratio, goal))

    # 1. Per-frame CPU cost, plug-in and floor in alternating batches.
    plugin = f.ms("draw_cpu")
    floor_us = f.counter("draw_cpu", "floor_us_per_frame")
    floor = None if floor_us is None else floor_us / 1e3
    ratio = f.counter("draw_cpu", "ratio")
    ok = ratio is not None and ratio <= 1.10
    row("OnDraw CPU per frame (16×16, batches of %s, no glFinish)" % f.context.get("batch", "?"),
        fmt_time(plugin), "hand-written floor " + fmt_time(floor),
        "n/a" if ratio is None else "%.3f×" % ratio, "≤ 1.10×: " + verdict(ok))
    lean_us = f.counter("draw_cpu", "lean_floor_us_per_frame")
    lean_ratio = f.counter("draw_cpu", "lean_ratio")
    if lean_us is not None:
        row("— against a lean floor: only the calls a frame needs (samplers, levels and seed "
            "set once, no colour call)", fmt_time(plugin), "lean floor " + fmt_time(lean_us / 1e3),
            "n/a" if lean_ratio is None else "%.3f×" % lean_ratio)
    by_name = f.ms("toolkit/uniforms")
    cached_ns = f.counter("toolkit/uniforms", "cached_ns_per_frame")
    lookup_ns = f.counter("toolkit/uniforms", "lookup_ns_per_frame")
    if None not in (by_name, cached_ns, lookup_ns) and plugin:
        row("— of it: the 7 uniform/texture calls by name (KEMT::Shader)", fmt_time(by_name),
            "cached locations " + fmt_time(cached_ns / 1e6),
            "+%s = %.1f%% of OnDraw" % (fmt_time(lookup_ns / 1e6), 100.0 * lookup_ns / 1e6 / plugin))

    # 2. Allocations.
    draws = [n for n in f.runs if n.startswith("frame/")] + ["draw_cpu"]
    news = max(f.counter(n, "new_per_frame") or 0.0 for n in draws)
    row("Heap allocations per frame in OnDraw: operator new (max over all draw runs)",
        "%.2f" % news, "floor %.2f" % (f.counter("draw_cpu", "floor_new_per_frame") or 0.0), "",
        "0: " + verdict(news == 0))
    pm = f.counter("draw_cpu", "malloc_per_frame")
    fm = f.counter("draw_cpu", "floor_malloc_per_frame")
    if f.context.get("malloc_counted") == "true" and pm is not None and fm is not None:
        added = pm - fm
        row("— malloc per frame on the drawing thread (all the driver's, 16×16)", "%.2f" % pm,
            "floor %.2f" % fm, "plug-in adds %.2f" % (0.0 if abs(added) < 0.005 else added),
            "0 added: " + verdict(added is not None and abs(added) < 0.01))

    # 3. Frame time: the wipe and its references drawn in turn, frame by frame.
    software = f.context.get("gl_software") == "true"
    kinds = ("plain", "crossfade", "fade3", "wipe_linear_noise")
    curves = {kind: [] for kind in ("wipe",) + kinds}
    for w, h in SIZES:
        name = "frame/%dx%d" % (w, h)
        wipe = f.ms(name)
        if wipe is None:
            continue
        t = {kind: f.counter(name, kind + "_ms") for kind in kinds}
        r = {kind: f.counter(name, "wipe_per_" + kind) for kind in kinds}
        mp = w * h / 1e6
        curves["wipe"].append((mp, wipe))
        for kind in kinds:
            curves[kind].append((mp, t[kind]))
        goal = ""
        if (w, h) == (1920, 1080):
            ok = r["plain"] is not None and r["plain"] <= 1.5
            goal = "≤ 1.5× plain%s: %s" % (" on llvmpipe" if software else "", verdict(ok))
        row("Frame %d×%d (OnDraw + glFinish)" % (w, h), fmt_time(wipe),
            "plain %s · crossfade %s · 3-texture fade %s" % (
                fmt_time(t["plain"]), fmt_time(t["crossfade"]), fmt_time(t["fade3"])),
            "%.2f× plain · %.2f× crossfade · %.2f× 3-tex" % (r["plain"], r["crossfade"],
                                                            r["fade3"]), goal)
    if all(len(points) == len(SIZES) for points in curves.values()):
        k = {kind: slope(points)[0] for kind, points in curves.items()}
        per_mp = " · ".join("%.2f" % (t / mp) for mp, t in curves["wipe"])
        row("Cost per megapixel: slope over the three sizes (and time/MP at each)",
            "%.2f ms/MP (%s)" % (k["wipe"], per_mp),
            "plain %.2f · crossfade %.2f · 3-texture fade %.2f ms/MP" % (
                k["plain"], k["crossfade"], k["fade3"]),
            "%.2f× plain · %.2f× 3-tex" % (k["wipe"] / k["plain"], k["wipe"] / k["fade3"]))
        name = "frame/1920x1080"
        row("— diagnosis: the wipe by hand with the noise texture minified GL_LINEAR "
            "(1920×1080)", fmt_time(f.counter(name, "wipe_linear_noise_ms")),
            "%.2f ms/MP over the sizes" % k["wipe_linear_noise"],
            "wipe %.2f× it" % f.counter(name, "wipe_per_wipe_linear_noise"))

    # 4. Device start, warm: OnDeviceInit and its parts measured in turn.
    init = f.ms("init")
    part = {key: f.counter("init", key + "_ms")
            for key in ("program_build", "decode", "decode_filter_up", "upload", "first_frame",
                        "next_frame")}
    ok = init is not None and init < FRAME_BUDGET_MS
    row("OnDeviceInit warm (+ glFinish)", fmt_time(init), "one 60 Hz frame 16.67 ms",
        fmt_ratio(init, FRAME_BUDGET_MS), "< 16.7 ms: " + verdict(ok))
    row("— program build (KEMT::Shader create)", fmt_time(part["program_build"]), "",
        fmt_ratio(part["program_build"], init) + " of it")
    row("— picture decode (stbi_load, %.0f KiB PNG)" % (f.counter("init", "file_kb") or 0),
        fmt_time(part["decode"]),
        "same pixels, every row filtered \"up\" (%.0f KiB): %s" % (
            f.counter("init", "filter_up_file_kb") or 0, fmt_time(part["decode_filter_up"])),
        fmt_ratio(part["decode"], init) + " of it; " +
        fmt_ratio(part["decode"], part["decode_filter_up"]) + " the copy")
    row("— upload with mipmaps (KEMT::Texture create + glFinish)", fmt_time(part["upload"]), "",
        fmt_ratio(part["upload"], init) + " of it")
    if init is not None and None not in part.values():
        rest = init - part["program_build"] - part["decode"] - part["upload"]
        row("— the rest (releases, resource lookup, uniform table)",
            fmt_time(rest) if rest > 0 else "≈ 0 (within the parts' spread)", "",
            fmt_ratio(rest, init) + " of it" if rest > 0 else "")
    row("First frame after a warm OnDeviceInit, 1920×1080", fmt_time(part["first_frame"]),
        "the frame after it " + fmt_time(part["next_frame"]),
        fmt_ratio(part["first_frame"], part["next_frame"]))

    # 5. Device start, cold (fresh processes).
    failed = [k for k in ("cold_ok", "cold_driver_first_ok", "cold_no_cache_ok")
              if f.context.get(k) == "false"]
    if failed:
        row("Device start in fresh processes", "**failed**: " + ", ".join(failed))
    elif f.context.get("cold_ok") is not None:
        cold = f.cold("cold_device_init_ms")
        after_driver = f.cold("cold_driver_first_device_init_ms")
        driver = f.cold("cold_driver_first_driver_ms")
        share = None if cold is None or after_driver is None else cold - after_driver
        row("OnDeviceInit cold: first OpenGL work of a fresh process", fmt_time(cold),
            "warm " + fmt_time(init), fmt_ratio(cold, init), "reported")
        row("— the driver's own start-up in it (cold − cold after a driver warm-up)",
            fmt_time(share), "driver warm-up alone (trivial program, quad, texture) " +
            fmt_time(driver), "%.0f%% of cold" % (100.0 * share / cold) if cold else "")
        row("— OnDeviceInit after that driver warm-up", fmt_time(after_driver), "",
            fmt_ratio(after_driver, init) + " warm")
        row("First frame after the cold OnDeviceInit, 1920×1080",
            fmt_time(f.cold("cold_first_frame_ms")),
            "after driver warm-up " + fmt_time(f.cold("cold_driver_first_first_frame_ms")) +
            " · next frame " + fmt_time(f.cold("cold_second_frame_ms")))
        no_cache_init = f.cold("cold_no_cache_warm_device_init_ms")
        no_cache_frame = f.cold("cold_no_cache_warm_first_frame_ms")
        row("Without Mesa's shader disk cache: OnDeviceInit cold / warm (the warm-up's compile "
            "is in both)",
            fmt_time(f.cold("cold_no_cache_device_init_ms")) + " / " + fmt_time(no_cache_init),
            "with the cache: %s / %s" % (fmt_time(cold), fmt_time(init)), "", "reported")
        next_frame = f.cold("cold_no_cache_second_frame_ms")
        row("— first frame after it, cold / warm",
            fmt_time(f.cold("cold_no_cache_first_frame_ms")) + " / " + fmt_time(no_cache_frame),
            "the frame after the cold one " + fmt_time(next_frame),
            fmt_ratio(f.cold("cold_no_cache_first_frame_ms"), next_frame) + " it (cold)")
        row("Context creation (EGL, driver loaded)", fmt_time(f.cold("cold_context_ms")))
    return rows


MOVE_HOSTS = (("blend", "blending on"), ("noblend", "blending off"),
              ("blend_bgra", "blending on, BGRA deck pictures"),
              ("blend_repeat", "blending on, decks wrapped GL_REPEAT"),
              ("noblend_repeat", "blending off, decks wrapped GL_REPEAT"),
              ("blend_nearest", "blending on, decks filtered GL_NEAREST"),
              ("noblend_repeat_nearest", "blending off, decks GL_REPEAT and GL_NEAREST"),
              ("blend_deck1", "blending on, only deck 1 shown before the move"))


def first_move_table(f):
    """The first crossfader move in fresh processes, with and without the warm-up."""
    rows = []
    for cache, cache_name, limit in (("nocache", "off", 2.0), ("cache", "warm", 1.5)):
        for host, host_name in MOVE_HOSTS:
            figures = {}
            for build in ("warmup", "nowarmup"):
                prefix = "move_%s_%s_%s_" % (cache, host, build)
                if f.context.get(prefix + "ok") is None:
                    continue
                if f.context.get(prefix + "ok") != "true":
                    rows.append(("%s, cache %s" % (host_name, cache_name), build, "**failed**",
                                 "", "", "", "", ""))
                    continue
                figures[build] = {k: f.cold(prefix + k + "_ms")
                                  for k in ("device_init", "first", "worst_next", "steady",
                                            "steady_first", "steady_worst")}
            for build, name in (("warmup", "Velmoran"), ("nowarmup", "without the warm-up")):
                m = figures.get(build)
                if m is None:
                    continue
                # Each against the same figure taken from the replayed frames.
                first = m["first"] / m["steady_first"]
                worst = m["worst_next"] / m["steady_worst"]
                goal = ""
                if build == "warmup":
                    goal = "≤ %.1f×: %s" % (limit, verdict(first <= limit and worst <= limit))
                rows.append(("%s, cache %s" % (host_name, cache_name), name,
                             fmt_time(m["device_init"]), fmt_time(m["first"]),
                             fmt_time(m["worst_next"]),
                             "%s · %s · %s" % (fmt_time(m["steady"]), fmt_time(m["steady_first"]),
                                               fmt_time(m["steady_worst"])),
                             "%.2f× · %.2f×" % (first, worst), goal))
    return rows


def thread_table(runs):
    """Frame times per llvmpipe thread count: (threads, Figures) pairs."""
    rows = []
    for threads, f in runs:
        for w, h in SIZES:
            name = "frame/%dx%d" % (w, h)
            wipe = f.ms(name)
            if wipe is None:
                continue
            plain = f.counter(name, "plain_ms")
            fade3 = f.counter(name, "fade3_ms")
            rows.append((threads, "%d×%d" % (w, h), fmt_time(wipe), fmt_time(plain),
                         fmt_time(fade3), "%.2f×" % f.counter(name, "wipe_per_plain"),
                         "%.2f×" % f.counter(name, "wipe_per_fade3")))
    return rows


def print_table(header, rows):
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for r in rows:
        print("| " + " | ".join(r) + " |")


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    context, runs = load(sys.argv[1])
    f = Figures(context, runs)
    rows = table(f)
    threads = context.get("lp_num_threads", "unset")
    load_avg = context.get("load_avg")
    print("Machine: %s; %s; %s cores allowed of %s (%s)%s; LP_NUM_THREADS %s; load average %s" % (
        context.get("gl_renderer", "?"), context.get("gl_version", "?"), context.get("cores", "?"),
        context.get("machine_cores", "?"),
        context.get("cpu_model", "?"),
        "" if context.get("gl_software") == "true" else " — hardware GPU",
        threads, " ".join("%.1f" % x for x in load_avg) if load_avg else "?"))
    if context.get("gl_software") == "true":
        print("No GPU on this machine: every figure is Mesa's llvmpipe on the CPU.")
    print()
    print_table(("Figure", "Velmoran", "Reference (same run)", "Ratio", "Goal"), rows)

    move = first_move_table(f)
    if move:
        print()
        print("The first crossfader move, 1920×1080, in fresh processes (median of %s each): "
              "OnDeviceInit, the move's first frame and the worst of the next seven "
              "(OnDraw + glFinish), after the host played two thirds of a second at rest; the "
              "steady frames are the same frames replayed later in the process: the median of "
              "fifteen, the first frame of a replay and the worst of its next seven, each ratio "
              "taken against the figure measured the same way."
              % context.get("first_move_runs", "?"))
        print()
        print_table(("Host, Mesa shader cache", "Build", "OnDeviceInit", "First move frame",
                     "Worst of next 7", "Steady: median · first · worst of 7",
                     "First · worst ÷ steady", "Goal"), move)

    per_thread = [(threads, f)]
    for path in sys.argv[2:]:
        more_context, more_runs = load(path)
        per_thread.append((more_context.get("lp_num_threads", "?"), Figures(more_context,
                                                                             more_runs)))
    if len(per_thread) > 1:
        print()
        print("Frame time by llvmpipe thread count (OnDraw + glFinish; each thread count is a "
              "run of its own, the ratios are within it).")
        print()
        print_table(("LP_NUM_THREADS", "Output", "Wipe", "Plain draw", "3-texture fade",
                     "Wipe ÷ plain", "Wipe ÷ 3-tex"), thread_table(per_thread))


if __name__ == "__main__":
    main()
