"""Health checks: a record each and an entity of type check that monitors its target."""

from demo.common import *  # noqa: F401,F403

# ---------------------------------------------------------------- checks

checks = []
CHECKS = [
    # slug, target, kind, interval, enabled, version, health
    ("check:nginx-http", "service:nginx", "http", 60, True, 3, "healthy"),
    ("check:web-01-ping", "host:web-01", "icmp", 30, True, 1, "healthy"),
    ("check:web-01-disk", "host:web-01", "disk_usage", 300, True, 2, "healthy"),
    ("check:hv-01-ping", "host:hv-01", "icmp", 30, True, 1, "healthy"),
    ("check:hv-02-ping", "host:hv-02", "icmp", 30, True, 1, "healthy"),
    ("check:db-01-ping", "host:db-01", "icmp", 30, True, 1, "healthy"),
    ("check:postgres-tcp", "service:postgres", "tcp", 60, True, 4, "healthy"),
    ("check:unbound-dns", "service:unbound", "dns", 60, True, 2, "healthy"),
    ("check:grafana-http", "service:grafana", "http", 120, True, 1, "healthy"),
    ("check:prometheus-http", "service:prometheus", "http", 120, True, 1, "healthy"),
    ("check:home-assistant-http", "service:home-assistant", "http", 60, True, 2, "healthy"),
    ("check:jellyfin-http", "service:jellyfin", "http", 60, True, 5, "degraded"),
    ("check:ci-runner-ping", "lxc:ci-runner-01", "icmp", 60, False, 7, "down"),
    ("check:backup-freshness", "service:backup-agent", "backup_age", 3600, True, 5, "stale"),
    ("check:tank-pool-status", "pool:tank", "pool_status", 300, True, 3, "degraded"),
    ("check:wiki-cert-expiry", "certificate:wiki.homelab.example.org", "tls_expiry", 86400, True, 1, "degraded"),
    ("check:ap-office-ping", "access-point:ap-office", "icmp", 60, True, 2, "degraded"),
    ("check:uplink-latency", "uplink:isp-fiber", "latency", 60, True, 1, "healthy"),
    ("check:ups-status", "ups:rack-ups", "snmp", 120, True, 1, "healthy"),
    ("check:media-01-memory", "lxc:media-01", "memory_usage", 300, False, 2, None),
]
for slug, target, kind, interval, enabled, version, health in CHECKS:
    e = ent(slug, slug.split(":", 1)[1], health=health,
            checked=(ago(minutes=1) if enabled else ago(days=2)) if health else None,
            created_days=100, version=version,
            attributes={"kind": kind, "interval_s": interval, "target": target})
    checks.append({"id": e["id"], "slug": slug, "kind": kind, "interval_s": interval,
                   "enabled": enabled, "version": version, "target": target})
    rel(slug, "monitors", target)
