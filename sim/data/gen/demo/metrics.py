"""Metric series: 24 hours in 10-minute buckets."""

import math
from datetime import timedelta

from demo.common import *  # noqa: F401,F403
from demo.fleet import *  # noqa: F401,F403
from demo.history import *  # noqa: F401,F403

# ---------------------------------------------------------------- metrics: 24 h in 10 minute buckets

STEP_MIN = 10
N = 24 * 60 // STEP_MIN


def wave(i, period_h=24, phase=0.0):
    return math.sin(2 * math.pi * (i * STEP_MIN / 60 / period_h) + phase)


def hour_of(i):
    return (REF - timedelta(minutes=(N - 1 - i) * STEP_MIN)).hour


metrics = []


def series(slug, metric, fn, key="value", gap=None, decimals=1):
    samples = []
    for i in range(N):
        s = {"ts": ago(minutes=(N - 1 - i) * STEP_MIN)}
        if gap is None or not gap(i):
            s[key] = round(fn(i), decimals)
        samples.append(s)
    metrics.append({"metric": metric, "rollup": "10m", "samples": samples, "entity_id": eid(slug)})


def noisy(base, amp, noise, phase=0.0, lo=0.0, hi=100.0):
    def f(i):
        v = base + amp * wave(i, phase=phase) + rng.gauss(0, noise)
        return min(hi, max(lo, v))
    return f


for slug in ("host:hv-01", "host:hv-02", "host:web-01", "host:db-01", "host:backup-01", "host:edge-01"):
    ph = rng.random() * 6
    cpu = noisy(25 + rng.random() * 20, 10, 3, ph)
    if slug == "host:web-01":
        base_cpu = cpu
        cpu = lambda i, f=base_cpu: 97.0 + rng.random() * 2 if 105 <= i <= 112 else f(i)  # stuck workers before the restart
    gap = (lambda i: i > N - 16) if slug == "host:backup-01" else None  # silent for the last 2.5 h
    series(slug, "cpu_pct", cpu, gap=gap)
    series(slug, "mem_pct", noisy(45 + rng.random() * 30, 4, 1.5, ph), gap=gap)
    disk0 = 40 + rng.random() * 40
    series(slug, "disk_pct", lambda i, d=disk0: d + i * 0.01, decimals=2, gap=gap)
series("host:web-01", "load1", noisy(1.2, 0.6, 0.2, lo=0, hi=16), key="avg", decimals=2)

for slug, *_ in lxcs:
    if slug == "lxc:paperless-01":
        continue
    base = 93 if slug == "lxc:media-01" else 8 + rng.random() * 25
    if slug == "lxc:media-01":
        f = lambda i: (92 + rng.random() * 8) if 18 <= hour_of(i) <= 23 else 20 + rng.random() * 10
    else:
        f = noisy(base, 5, 2)
    if slug == "lxc:ci-runner-01":
        series(slug, "cpu_pct", lambda i, f=f: f(i) if i < N - 17 else 0.0)  # stopped: real zeros
        series(slug, "mem_pct", lambda i: min(100, 60 + i * 0.3), gap=lambda i: i >= N - 17)
    else:
        series(slug, "cpu_pct", f)
        series(slug, "mem_pct", noisy(35 + rng.random() * 30, 3, 1))

series("service:nginx", "latency_p95_ms",
       lambda i: 1800 + rng.random() * 300 if 105 <= i <= 112 else 70 + 20 * wave(i) + rng.random() * 15, decimals=0)
series("service:nginx", "requests_per_s", noisy(40, 25, 4, lo=0, hi=1e6), key="avg")
series("service:nginx", "http_5xx_per_min",
       lambda i: 30 + rng.random() * 20 if 105 <= i <= 112 else (0.0 if rng.random() < 0.8 else 1.0), decimals=0)
series("service:postgres", "connections", noisy(24, 6, 2, lo=0, hi=200), decimals=0)
series("service:postgres", "query_p95_ms", noisy(12, 3, 1, lo=1, hi=1e5))
series("service:unbound", "query_p95_ms", noisy(8, 2, 1, lo=1, hi=1e5))
series("service:jellyfin", "stream_stalls_per_h",
       lambda i: rng.choice([2, 3, 4, 6]) if 18 <= hour_of(i) <= 23 else 0, decimals=0)
series("service:home-assistant", "event_rate", noisy(14, 4, 1, lo=0, hi=1e5), key="avg")
series("service:backup-agent", "last_backup_age_h", lambda i: (i * STEP_MIN / 60 + 9.5) % 24, decimals=2,
       gap=lambda i: i > N - 16)
series("pool:tank", "read_latency_ms", lambda i: (6 if i < 60 else 13) + rng.random() * 3)
series("pool:tank", "used_pct", lambda i: 70.6 + i * 0.003, decimals=2)
series("nas:nas-01", "temperature_c", noisy(38, 2, 0.5, lo=10, hi=90))
series("router:gw-01", "wan_rx_mbps", noisy(120, 90, 15, lo=0, hi=1000))
series("router:gw-01", "wan_tx_mbps", noisy(25, 15, 5, lo=0, hi=1000))
series("uplink:isp-fiber", "latency_ms", noisy(6, 1, 0.4, lo=1, hi=500))
series("uplink:isp-fiber", "loss_pct", lambda i: 0.0 if rng.random() < 0.93 else round(rng.random() * 2, 1))
series("access-point:ap-office", "client_drops", lambda i: rng.choice([0, 0, 0, 1, 2, 5]), decimals=0)
series("ups:rack-ups", "load_pct", noisy(31, 3, 1))
series("ups:rack-ups", "battery_pct", lambda i: 100.0)
