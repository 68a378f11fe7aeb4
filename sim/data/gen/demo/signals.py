"""Signals, open and closed, of every severity."""

from demo.common import *  # noqa: F401,F403

# ---------------------------------------------------------------- signals

signals = []
SIGNALS = [
    # target, kind, severity, state, count, last seen (minutes ago)
    ("pool:tank", "pool_degraded", "critical", "raised", 3, 4),
    ("lxc:ci-runner-01", "container_down", "critical", "acting", 12, 2),
    ("service:backup-agent", "backup_stale", "critical", "acknowledged", 5, 30),
    ("ups:rack-ups", "on_battery", "critical", "muted", 1, 60 * 26),
    ("service:nginx", "http_5xx_rate", "critical", "resolved", 7, 60 * 5),
    ("lxc:ci-runner-01", "oom_kill", "critical", "failed", 1, 60 * 3),
    ("service:jellyfin", "latency_high", "warning", "raised", 18, 9),
    ("certificate:wiki.homelab.example.org", "cert_expiring", "warning", "acknowledged", 6, 60),
    ("access-point:ap-office", "wifi_client_drops", "warning", "acting", 4, 14),
    ("host:edge-01", "sensor_bus_errors", "warning", "muted", 40, 22),
    ("service:unbound", "dns_latency_high", "warning", "resolved", 9, 60 * 24 * 4),
    ("host:web-01", "disk_usage_high", "warning", "failed", 2, 60 * 30),
    ("host:db-01", "packages_outdated", "info", "raised", 1, 60 * 7),
    (None, "config_drift", "info", "acknowledged", 2, 60 * 10),
    ("lxc:paperless-01", "not_monitored", "info", "acting", 1, 50),
    ("service:home-assistant", "update_available", "info", "muted", 3, 60 * 12),
    ("vm:win-build", "vm_stopped", "info", "resolved", 1, 60 * 20),
    (None, "inventory_gap", "info", "failed", 1, 60 * 48),
]
for i, (target, kind, sev, state, count, mins) in enumerate(SIGNALS):
    s = {"id": f"sig_{i + 1:04d}"}
    if target is not None:
        s["target"] = target
    s.update({"kind": kind, "severity": sev, "state": state, "occurrence_count": count, "last_seen_at": ago(minutes=mins)})
    if target is not None:
        s["entity_id"] = eid(target)
    if state == "muted":
        s["mute_until"] = ahead(minutes=30 + i)
    signals.append(s)
signals.sort(key=lambda s: s["last_seen_at"], reverse=True)
