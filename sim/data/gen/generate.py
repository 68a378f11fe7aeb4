#!/usr/bin/env python3
"""Writes the demo fleet's seed files into sim/data/.

Deterministic: the same script always writes the same bytes. Times are relative to REF;
the server moves them to its own clock at load (see ../README.md).
"""

import json
import math
import os
import random
import uuid
from datetime import datetime, timedelta, timezone

OUT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
REF = datetime(2026, 12, 1, 12, 0, 0, tzinfo=timezone.utc)
NS = uuid.UUID("5b7e2f0c-3c1d-4e8a-9f21-6a0d4c2e9b17")


def iso(dt):
    return dt.strftime("%Y-%m-%dT%H:%M:%SZ")


def ago(minutes=0, hours=0, days=0):
    return iso(REF - timedelta(minutes=minutes, hours=hours, days=days))


def ahead(minutes=0, hours=0, days=0):
    return iso(REF + timedelta(minutes=minutes, hours=hours, days=days))


def uid(key):
    return str(uuid.uuid5(NS, key))


# ---------------------------------------------------------------- ontology

ENTITY_TYPES = [
    ("host", "compute"), ("lxc", "compute"), ("vm", "compute"),
    ("ups", "physical"), ("disk", "physical"),
    ("router", "network"), ("switch", "network"), ("access-point", "network"), ("vlan", "network"),
    ("domain", "external"), ("uplink", "external"), ("certificate", "external"),
    ("service", "software"), ("database", "software"),
    ("nas", "storage"), ("pool", "storage"), ("dataset", "storage"), ("volume", "storage"),
    ("user", "identity"), ("group", "identity"), ("identity-provider", "identity"), ("ssh-key", "identity"),
    ("document", "cognition"), ("runbook", "cognition"), ("investigation", "cognition"), ("note", "cognition"),
    ("check", "cognition"), ("task", "cognition"), ("execution", "cognition"),
]

entities = []
by_slug = {}
edges = []


def ent(slug, name, *, state="active", health=None, checked=None, created_days=120, created=None, updated=None,
        version=1, maintenance_until=None, attributes=None):
    etype = slug.split(":", 1)[0]
    e = {
        "id": uid(slug) if etype != "execution" else slug.split(":", 1)[1],
        "slug": slug,
        "type": etype,
        "name": name,
    }
    if state is not None:
        e["state"] = state
    if health is not None:
        e["health"] = health
    if checked is not None:
        e["last_check_at"] = checked
    e["version"] = version
    e["created_at"] = created or ago(days=created_days)
    e["updated_at"] = updated or ago(hours=3 + (len(entities) * 7) % 40)
    if maintenance_until is not None:
        e["maintenance_until"] = maintenance_until
    if attributes is not None:
        e["attributes"] = attributes
    assert slug not in by_slug, slug
    entities.append(e)
    by_slug[slug] = e
    return e


def rel(source, rtype, target):
    edges.append({"source": source, "target": target, "type": rtype})


def eid(slug):
    return by_slug[slug]["id"]


# ---------------------------------------------------------------- fleet

ent("ups:rack-ups", "Rack UPS", health="healthy", checked=ago(minutes=1), created_days=400,
    attributes={"model": "1500VA line-interactive", "runtime_min": 38, "ip": "10.20.99.5"})
for bay, health in (("bay1", "healthy"), ("bay2", "degraded"), ("bay3", "healthy"), ("bay4", "healthy")):
    ent(f"disk:nas-01:{bay}", f"nas-01 {bay}", health=health, checked=ago(minutes=4), created_days=380,
        attributes={"size_tb": 8, "serial": f"ZA1{bay[-1]}K7Q{bay[-1]}", "smart_reallocated": 0 if health == "healthy" else 112})

hosts = [
    # slug, name, health, checked, lan ip, mesh ip, attrs
    ("host:hv-01", "Hypervisor 01", "healthy", ago(minutes=1), "10.20.10.11", "100.71.12.4",
     {"role": "hypervisor", "cpu_cores": 16, "memory_gb": 128, "os": "Debian 12"}),
    ("host:hv-02", "Hypervisor 02", "healthy", ago(minutes=1), "10.20.10.12", "100.71.12.5",
     {"role": "hypervisor", "cpu_cores": 12, "memory_gb": 96, "os": "Debian 12"}),
    ("host:web-01", "Web 01", "healthy", ago(minutes=2), "10.20.10.21", "100.71.12.9",
     {"role": "web frontend", "cpu_cores": 4, "memory_gb": 8, "os": "Debian 12"}),
    ("host:db-01", "Database 01", "healthy", ago(minutes=2), "10.20.10.22", "100.71.12.10",
     {"role": "database", "cpu_cores": 8, "memory_gb": 32, "os": "Debian 12"}),
    ("host:backup-01", "Backup 01", "stale", ago(minutes=150), "10.20.10.30", None,
     {"role": "backup target", "cpu_cores": 4, "memory_gb": 16, "os": "Debian 12"}),
    ("host:edge-01", "Edge node 01", "degraded", ago(minutes=3), "10.20.10.40", "100.71.12.14",
     {"role": "edge / sensors", "cpu_cores": 4, "memory_gb": 4, "os": "Debian 12 (arm64)"}),
]
for i, (slug, name, health, checked, ip, mesh, attrs) in enumerate(hosts):
    a = {"ip": ip}
    if mesh:
        a["mesh_ip"] = mesh
        a["age_pubkey"] = "age1" + uuid.uuid5(NS, slug + "/age").hex + uuid.uuid5(NS, slug + "/age2").hex[:26]
        a["enrolled_at"] = ago(days=200 - i * 11)
    a.update(attrs)
    ent(slug, name, health=health, checked=checked, created_days=300 - i * 10, version=3 + i, attributes=a)

ent("vm:win-build", "Windows build VM", state="stopped", health="unknown", checked=ago(hours=20), created_days=90,
    attributes={"host": "host:hv-02", "vcpus": 4, "memory_gb": 16})

lxcs = [
    # slug, name, pve id, ip, hypervisor, state, health
    ("lxc:dns-01", "DNS resolver", 101, "10.20.10.101", "host:hv-01", "active", "healthy"),
    ("lxc:monitor-01", "Monitoring", 102, "10.20.10.102", "host:hv-01", "active", "healthy"),
    ("lxc:mqtt-01", "MQTT broker", 103, "10.20.10.103", "host:hv-01", "active", "healthy"),
    ("lxc:homeauto-01", "Home automation", 104, "10.20.10.104", "host:hv-02", "active", "healthy"),
    ("lxc:media-01", "Media server", 105, "10.20.10.105", "host:hv-02", "active", "degraded"),
    ("lxc:ci-runner-01", "CI runner", 107, "10.20.10.107", "host:hv-02", "stopped", "down"),
    ("lxc:paperless-01", "Document archive", 108, "10.20.10.108", "host:hv-01", "provisioning", None),
]
for slug, name, pve_id, ip, hv, state, health in lxcs:
    a = {"pve_id": pve_id, "lan_ip": ip, "cores": 2, "memory_mb": 2048 if pve_id != 105 else 8192}
    ent(slug, name, state=state, health=health, checked=ago(minutes=2) if health else None,
        created_days=200 - pve_id % 100 * 9, version=2, attributes=a)
    rel(slug, "runs_on", hv)
by_slug["lxc:ci-runner-01"]["maintenance_until"] = ahead(hours=2)

ent("router:gw-01", "Gateway", health="healthy", checked=ago(minutes=1), created_days=500, version=6,
    attributes={"ip": "10.20.0.1", "wan_ip": "203.0.113.24", "firmware": "24.10.1"})
ent("switch:core-sw-01", "Core switch", health="healthy", checked=ago(minutes=1), created_days=500,
    attributes={"ip": "10.20.99.2", "ports": 24, "uplink_gbps": 10})
ent("switch:lab-sw-02", "Lab switch", health="healthy", checked=ago(minutes=1), created_days=330,
    attributes={"ip": "10.20.99.3", "ports": 8})
ent("access-point:ap-livingroom", "Living room AP", health="healthy", checked=ago(minutes=1), created_days=260,
    attributes={"ip": "10.20.99.11", "clients": 14, "channel_5g": 36})
ent("access-point:ap-office", "Office AP", health="degraded", checked=ago(minutes=1), created_days=260,
    attributes={"ip": "10.20.99.12", "clients": 6, "channel_5g": 149})
ent("vlan:lab-10", "Lab VLAN 10", attributes={"vlan_id": 10, "subnet": "10.20.10.0/24"})
ent("vlan:iot-30", "IoT VLAN 30", attributes={"vlan_id": 30, "subnet": "10.20.30.0/24"})
ent("vlan:mgmt-99", "Management VLAN 99", state=None, attributes={"vlan_id": 99, "subnet": "10.20.99.0/24"})

ent("uplink:isp-fiber", "Fiber uplink", health="healthy", checked=ago(minutes=1), created_days=500,
    attributes={"bandwidth_mbps": 1000, "provider": "Metro fiber"})
ent("domain:homelab.example.org", "homelab.example.org", created_days=700,
    attributes={"registrar_expiry_days": 211})
ent("certificate:wiki.homelab.example.org", "wiki TLS certificate", health="degraded", checked=ago(hours=1),
    created_days=80, attributes={"issuer": "lab ACME", "expires_in_days": 6})

ent("nas:nas-01", "NAS 01", health="healthy", checked=ago(minutes=2), created_days=380, version=4,
    attributes={"ip": "10.20.10.50", "bays": 4, "capacity_tb": 32})
ent("pool:tank", "tank", health="degraded", checked=ago(minutes=4), created_days=380, version=9,
    attributes={"layout": "raidz1", "used_pct": 71, "scrub_last": "12 days ago"})
ent("dataset:tank/media", "tank/media", health="healthy", checked=ago(minutes=4), created_days=370,
    attributes={"used_tb": 11.4, "compression": "lz4"})
ent("dataset:tank/backups", "tank/backups", health="healthy", checked=ago(minutes=4), created_days=370,
    attributes={"used_tb": 4.2, "snapshots": 418})
ent("dataset:tank/documents", "tank/documents", created_days=40, state=None)
ent("volume:hv-01/local-lvm", "hv-01 local-lvm", health="healthy", checked=ago(minutes=5), created_days=300,
    attributes={"size_gb": 1800, "used_pct": 46})
ent("volume:hv-02/local-lvm", "hv-02 local-lvm", health="healthy", checked=ago(minutes=5), created_days=290,
    attributes={"size_gb": 1800, "used_pct": 63})

ent("user:mara", "Mara (operator)", created_days=500, attributes={"email": "mara@homelab.example.org", "role": "admin"})
ent("user:velis", "Velis agent account", created_days=150, attributes={"role": "agent", "scopes": "read,execute-gated"})
ent("user:backup-bot", "Backup service account", state="disabled", created_days=300)
ent("group:admins", "Administrators", created_days=500)
ent("group:household", "Household", created_days=500, attributes={"members": 4})
ent("identity-provider:lab-sso", "Lab single sign-on", health="healthy", checked=ago(minutes=1), created_days=210,
    attributes={"protocol": "OpenID Connect", "issuer": "https://sso.homelab.example.org"})
ent("ssh-key:mara-laptop", "Mara's laptop key", created_days=180, attributes={"fingerprint": "SHA256:q8Yb2...Lw"})

services = [
    # slug, name, runs on, health, state, attrs
    ("service:nginx", "nginx", "host:web-01", "healthy", "active", {"port": 443, "version": "1.26.2", "workers": 4}),
    ("service:wiki", "Team wiki", "host:web-01", "healthy", "active", {"port": 3000}),
    ("service:postgres", "PostgreSQL", "host:db-01", "healthy", "active", {"port": 5432, "version": "16.4"}),
    ("service:unbound", "Unbound DNS", "lxc:dns-01", "healthy", "active", {"port": 53}),
    ("service:prometheus", "Prometheus", "lxc:monitor-01", "healthy", "active", {"port": 9090, "retention_days": 30}),
    ("service:grafana", "Grafana", "lxc:monitor-01", "healthy", "active", {"port": 3000}),
    ("service:mosquitto", "Mosquitto MQTT", "lxc:mqtt-01", "healthy", "active", {"port": 1883}),
    ("service:home-assistant", "Home Assistant", "lxc:homeauto-01", "healthy", "active", {"port": 8123}),
    ("service:jellyfin", "Jellyfin", "lxc:media-01", "degraded", "active", {"port": 8096, "transcoder": "software"}),
    ("service:ci-runner", "CI runner", "lxc:ci-runner-01", "down", "failed", {"concurrency": 2}),
    ("service:backup-agent", "Backup agent", "host:backup-01", "stale", "active", {"schedule": "daily 02:30"}),
    ("service:wireguard", "WireGuard", "router:gw-01", "healthy", "active", {"port": 51820, "peers": 5}),
    ("service:paperless", "Paperless archive", "lxc:paperless-01", None, "provisioning", None),
]
for i, (slug, name, host, health, state, attrs) in enumerate(services):
    ent(slug, name, state=state, health=health, checked=ago(minutes=1 + i % 3) if health else None,
        created_days=180 - i * 6, version=1 + i % 4, attributes=attrs)
    rel(slug, "runs_on", host)
by_slug["service:backup-agent"]["last_check_at"] = ago(minutes=150)
ent("database:wiki", "wiki database", health="healthy", checked=ago(minutes=2), created_days=170,
    attributes={"size_mb": 842, "owner": "wiki"})

# infrastructure relations
for h in ("host:hv-01", "host:hv-02", "host:db-01", "host:backup-01", "nas:nas-01"):
    rel(h, "powered_by", "ups:rack-ups")
rel("switch:core-sw-01", "powered_by", "ups:rack-ups")
rel("router:gw-01", "powered_by", "ups:rack-ups")
for h in ("host:hv-01", "host:hv-02", "host:db-01", "nas:nas-01"):
    rel(h, "connected_to", "switch:core-sw-01")
for h in ("host:web-01", "host:backup-01", "host:edge-01"):
    rel(h, "connected_to", "switch:lab-sw-02")
rel("switch:lab-sw-02", "connected_to", "switch:core-sw-01")
rel("switch:core-sw-01", "connected_to", "router:gw-01")
rel("access-point:ap-livingroom", "connected_to", "switch:core-sw-01")
rel("access-point:ap-office", "connected_to", "switch:lab-sw-02")
rel("router:gw-01", "connected_to", "uplink:isp-fiber")
rel("host:web-01", "runs_on", "host:hv-01")
rel("host:db-01", "runs_on", "host:hv-02")
rel("vm:win-build", "runs_on", "host:hv-02")
for s in ("lxc:dns-01", "lxc:monitor-01", "lxc:mqtt-01", "lxc:paperless-01"):
    rel(s, "stored_on", "volume:hv-01/local-lvm")
for s in ("lxc:homeauto-01", "lxc:media-01", "lxc:ci-runner-01"):
    rel(s, "stored_on", "volume:hv-02/local-lvm")
rel("volume:hv-01/local-lvm", "hosted_on", "host:hv-01")
rel("volume:hv-02/local-lvm", "hosted_on", "host:hv-02")
for h in ("host:hv-01", "host:hv-02", "host:web-01", "host:db-01", "host:backup-01"):
    rel(h, "member_of", "vlan:lab-10")
rel("host:edge-01", "member_of", "vlan:iot-30")
rel("switch:core-sw-01", "member_of", "vlan:mgmt-99")
rel("switch:lab-sw-02", "member_of", "vlan:mgmt-99")
rel("pool:tank", "hosted_on", "nas:nas-01")
for bay in ("bay1", "bay2", "bay3", "bay4"):
    rel("pool:tank", "composed_of", f"disk:nas-01:{bay}")
    rel(f"disk:nas-01:{bay}", "hosted_on", "nas:nas-01")
for d in ("dataset:tank/media", "dataset:tank/backups", "dataset:tank/documents"):
    rel(d, "stored_on", "pool:tank")
rel("service:wiki", "served_by", "service:nginx")
rel("service:wiki", "depends_on", "database:wiki")
rel("database:wiki", "hosted_on", "service:postgres")
rel("service:wiki", "depends_on", "identity-provider:lab-sso")
rel("service:grafana", "depends_on", "service:prometheus")
rel("service:grafana", "depends_on", "identity-provider:lab-sso")
rel("service:home-assistant", "depends_on", "service:mosquitto")
rel("service:jellyfin", "depends_on", "dataset:tank/media")
rel("service:backup-agent", "stored_on", "dataset:tank/backups")
rel("service:paperless", "stored_on", "dataset:tank/documents")
rel("service:paperless", "depends_on", "service:postgres")
rel("service:nginx", "depends_on", "certificate:wiki.homelab.example.org")
rel("certificate:wiki.homelab.example.org", "issued_for", "domain:homelab.example.org")
rel("domain:homelab.example.org", "served_by", "service:nginx")
rel("service:wireguard", "depends_on", "uplink:isp-fiber")
rel("service:prometheus", "monitors", "host:hv-01")
rel("service:prometheus", "monitors", "host:hv-02")
rel("service:prometheus", "monitors", "host:web-01")
rel("service:prometheus", "monitors", "host:db-01")
rel("user:mara", "member_of", "group:admins")
rel("user:mara", "member_of", "group:household")
rel("user:velis", "member_of", "group:admins")
rel("user:backup-bot", "authenticates_with", "identity-provider:lab-sso")
rel("user:mara", "authenticates_with", "identity-provider:lab-sso")
rel("ssh-key:mara-laptop", "belongs_to", "user:mara")
rel("identity-provider:lab-sso", "runs_on", "lxc:homeauto-01")
for h in ("lxc:dns-01", "host:web-01", "host:db-01"):
    rel(h, "resolves_via", "service:unbound")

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

# ---------------------------------------------------------------- knowledge (documents as entities)

knowledge = []


def doc(slug, title, kind, source, updated, tags, linked, content, version=1):
    e = ent(slug, title, state="published" if kind != "note" else None, created_days=60, updated=updated,
            version=version, attributes={"kind": kind, "source": source} if linked else None)
    rec = {"id": e["id"], "slug": slug, "title": title, "kind": kind,
           "agent_authored": source == "velis-agent", "source": source, "tags": tags,
           "updated_at": updated}
    if linked is not None:
        rec["linked_entities"] = linked
        for s in linked:
            rel(slug, "documents", s)
    rec["content"] = content
    knowledge.append(rec)
    return e


doc("runbook:restart-nginx", "Restart nginx on web-01", "runbook", "operator", ago(days=3),
    ["nginx", "web", "restart"], ["service:nginx", "host:web-01"], """# Restart nginx on web-01

Use when `check:nginx-http` fails or the error rate on `service:nginx` climbs.

1. Validate the configuration first:

   ```sh
   nginx -t
   ```

2. Reload if only the configuration changed: `systemctl reload nginx`.
3. Restart when workers are stuck: `systemctl restart nginx`.
4. Confirm `check:nginx-http` is green within two minutes.

> A restart drops open connections for about a second. The wiki (`service:wiki`) sits behind it.
""", version=4)
doc("runbook:rotate-certificates", "Rotate TLS certificates", "runbook", "operator", ago(days=9),
    ["tls", "certificates"], ["certificate:wiki.homelab.example.org", "service:nginx"], """# Rotate TLS certificates

Certificates are issued by the lab ACME client on `host:web-01`.

| Step | Command |
|---|---|
| Renew | `acme-renew --domain wiki.homelab.example.org` |
| Install | copy to `/etc/nginx/tls/` |
| Reload | `systemctl reload nginx` |

Check `check:wiki-cert-expiry` afterwards.
""")
doc("runbook:pool-disk-replacement", "Replace a disk in pool tank", "runbook", "import", ago(days=27),
    ["storage", "pool", "disks"], ["pool:tank", "nas:nas-01"], """# Replace a disk in pool tank

**Destructive when done wrong.** Confirm the serial number of the failing disk before pulling it.

1. Offline the disk: `pool offline tank <disk>`.
2. Swap the drive in the bay; note the new serial.
3. `pool replace tank <old> <new>` and watch the resilver.
4. Do not start a scrub until the resilver has finished.
""")
doc("runbook:restore-lxc-from-backup", "Restore an LXC container from backup", "runbook", "operator", ago(days=15),
    ["lxc", "backup", "restore"], ["service:backup-agent", "dataset:tank/backups"], """# Restore an LXC container from backup

1. Stop the container.
2. Pick the newest good snapshot in `dataset:tank/backups`.
3. Restore it to the same ID and start it.
4. Re-run its health checks.
""")
doc("document:network-layout", "Network layout", "document", "operator", ago(days=21),
    ["network", "vlan"], ["router:gw-01", "switch:core-sw-01", "switch:lab-sw-02", "vlan:lab-10", "vlan:iot-30", "vlan:mgmt-99"],
    """# Network layout

- `router:gw-01` routes between the VLANs and terminates the fiber uplink.
- `switch:core-sw-01` carries the hypervisors and the NAS; `switch:lab-sw-02` the lab hosts.

| VLAN | Purpose | Subnet |
|---|---|---|
| 10 | lab | 10.20.10.0/24 |
| 30 | IoT | 10.20.30.0/24 |
| 99 | management | 10.20.99.0/24 |
""", version=3)
doc("document:backup-policy", "Backup policy", "document", "operator", ago(days=29),
    [], ["service:backup-agent", "dataset:tank/backups"], """# Backup policy

Nightly snapshots of every container at 02:30, kept for 14 days; weekly copies kept for 3 months.
Restores are tested monthly.
""")
doc("document:ip-plan", "IP address plan", "document", "import", ago(days=45),
    ["network", "ipam"], None, """# IP address plan

Hypervisors .11-.19, virtual hosts .21-.49, storage .50-.59, containers .101-.199.
""")
doc("investigation:jellyfin-transcode-stalls", "Jellyfin playback stalls during transcodes", "investigation",
    "velis-agent", ago(hours=20), ["jellyfin", "performance", "transcoding"],
    ["service:jellyfin", "lxc:media-01", "dataset:tank/media"], """# Jellyfin playback stalls during transcodes

**Finding.** Stalls line up with software transcodes of 4K files: `lxc:media-01` hits its CPU limit
while `pool:tank` is resilvering, so reads from `dataset:tank/media` slow down too.

**Evidence**
- CPU of `lxc:media-01` at 95-100 % during every stall.
- Read latency on `pool:tank` doubled since `disk:nas-01:bay2` started reallocating sectors.

**Next steps**
1. Replace `disk:nas-01:bay2` (see the disk replacement runbook).
2. Raise the container to 4 cores, or enable hardware transcoding.
""", version=2)
doc("investigation:dns-latency-spike", "DNS latency spike on the IoT VLAN", "investigation", "velis-agent",
    ago(days=4), ["dns", "latency", "iot"], ["service:unbound", "lxc:dns-01", "vlan:iot-30"], """# DNS latency spike on the IoT VLAN

Resolution times rose to 400 ms for two hours. Cause: a sensor firmware retrying lookups in a tight loop
from `host:edge-01`. Rate limiting per client in `service:unbound` fixed it.
""")
doc("investigation:ci-runner-oom", "CI runner killed by the OOM killer", "investigation", "velis-agent",
    ago(hours=3), ["ci", "memory"], ["lxc:ci-runner-01", "service:ci-runner"], """# CI runner killed by the OOM killer

`lxc:ci-runner-01` ran out of memory during a parallel build and stopped. A restart failed because the
container's root volume is full. Needs more disk before it can come back.
""")
doc("note:nginx-reload-is-enough", "nginx: reload before restart", "note", "velis-agent", ago(days=2),
    ["nginx", "learned"], ["service:nginx"], """Configuration-only changes on `service:nginx` take effect with a reload; a full restart was never
needed for them in 9 of 9 runs.
""")
doc("note:backup-window", "Backups run long on Sundays", "note", "velis-agent", ago(days=6),
    ["backup", "learned"], ["service:backup-agent"], """The Sunday run copies the weekly set and takes about 3 hours, so freshness alerts before 06:00 on
Mondays are expected.
""")
doc("note:ap-office-interference", "Office AP channel interference", "note", "velis-agent", ago(days=12),
    [], None, """Client drops on the office access point follow the neighbour's network on channel 149.
""")
doc("note:ups-self-test", "UPS self-test schedule", "note", "operator", ago(days=18),
    ["power"], ["ups:rack-ups"], """The UPS runs a self-test on the first Monday of the month; a short on-battery signal then is normal.
""")

# ---------------------------------------------------------------- sessions, executions, approvals

S = {name: uid("session:" + name) for name in (
    "restart-nginx", "jellyfin-stalls", "replace-disk", "backup-audit", "rotate-cert",
    "ci-runner", "prune-snapshots", "health-report", "unbound-cache", "untitled")}

executions = []
approvals = []


def execution(key, target, verb, risk, status, created, *, summary=None, error=None, duration=None,
              output=None, result_error=None, session=None, approval=None, decided=None, expires=None,
              subject=None, action=None):
    xid = uid("execution:" + key)
    x = {"id": xid}
    if target is not None:
        x["target"] = target
    x["verb"] = verb
    if summary is not None:
        x["summary"] = summary
    if error is not None:
        x["error"] = error
    x["risk_class"] = risk
    x["status"] = status
    if duration is not None:
        x["duration_ms"] = duration
    x["created_at"] = created
    if output is not None or result_error is not None:
        r = {}
        if output is not None:
            r["output"] = output
        if result_error is not None:
            r["error"] = result_error
        x["result"] = r
    if target is not None:
        x["target_id"] = eid(target)
    if session is not None:
        x["session_id"] = S[session]
    executions.append(x)
    # the execution's own node in the graph
    ent("execution:" + xid, f"{verb} {target or 'fleet'}", state=status, created=created, updated=created,
        attributes={"verb": verb, "status": status, "risk_class": risk})
    if target is not None:
        rel("execution:" + xid, "acts_on", target)
    if approval is not None:
        a = {"id": "apr_" + key.replace("-", "_")}
        if subject is not False:
            a["subject"] = subject or target
        a["action"] = action or f"{verb} {target}"
        a["risk_class"] = risk
        a["status"] = approval
        a["expires_at"] = expires or iso(datetime.strptime(created, "%Y-%m-%dT%H:%M:%SZ")
                                         .replace(tzinfo=timezone.utc) + timedelta(hours=1))
        if decided is not None:
            a["decided_at"] = decided
        a["execution_id"] = xid
        if session is not None:
            a["session_id"] = S[session]
        approvals.append(a)
        x["approval_id"] = a["id"]
    return xid


X = {}
X["nginx"] = execution(
    "restart-nginx", "service:nginx", "restart_service", "service_restart", "completed", ago(hours=5, minutes=12),
    summary="nginx restarted; check:nginx-http green after 4s", duration=4210,
    output="$ systemctl restart nginx\n$ systemctl is-active nginx\nactive\nnginx: configuration file /etc/nginx/nginx.conf test is successful",
    session="restart-nginx", approval="approved", decided=ago(hours=5, minutes=10))
X["disk"] = execution(
    "replace-disk", "disk:nas-01:bay2", "replace_disk", "destructive", "pending_approval", ago(minutes=18),
    session="replace-disk", approval="pending", expires=ahead(minutes=42),
    action="offline disk:nas-01:bay2 and replace it with the spare in bay 4")
X["ha-config"] = execution(
    "ha-config", "service:home-assistant", "update_config", "config_mutation", "pending_approval", ago(minutes=6),
    approval="pending", expires=ahead(minutes=54), action="raise the recorder purge interval to 14 days")
X["edge-reboot"] = execution(
    "edge-reboot", "host:edge-01", "reboot_host", "service_restart", "pending_approval", ago(minutes=2),
    approval="pending", expires=ahead(minutes=58), subject=False, action="reboot host:edge-01 to clear the sensor bus")
X["backup-audit"] = execution(
    "backup-audit", "service:backup-agent", "verify_backups", "read_only", "running", ago(minutes=9),
    summary="checking 7 containers", session="backup-audit")
X["backup-rerun"] = execution(
    "backup-rerun", "service:backup-agent", "run_backup", "service_restart", "approved", ago(minutes=4),
    session="backup-audit", approval="approved", decided=ago(minutes=3))
X["ci-restart"] = execution(
    "ci-restart", "lxc:ci-runner-01", "restart_lxc", "service_restart", "failed", ago(hours=2, minutes=40),
    summary="container did not start", error="start failed: no space left on device (rootfs 100% full)",
    duration=31877, output="starting container 107...\nmount: rootfs: no space left on device",
    result_error="exit status 1", session="ci-runner", approval="approved", decided=ago(hours=2, minutes=41))
X["prune"] = execution(
    "prune-snapshots", "dataset:tank/backups", "prune_snapshots", "destructive", "denied", ago(days=1, hours=2),
    session="prune-snapshots", approval="denied", decided=ago(days=1, hours=1, minutes=50),
    action="delete 212 snapshots older than 30 days")
X["jf-restart"] = execution(
    "jellyfin-restart", "service:jellyfin", "restart_service", "service_restart", "completed", ago(hours=19),
    summary="restarted; stalls continued", duration=2980, output="jellyfin.service restarted",
    session="jellyfin-stalls", approval="approved", decided=ago(hours=19, minutes=2))
X["jf-cores"] = execution(
    "jellyfin-cores", "lxc:media-01", "resize_lxc", "config_mutation", "cancelled", ago(hours=18, minutes=30),
    summary="cancelled by the operator", duration=650, session="jellyfin-stalls",
    approval="approved", decided=ago(hours=18, minutes=31))
X["cert-old"] = execution(
    "cert-renew-oct", "certificate:wiki.homelab.example.org", "rotate_certificate", "config_mutation", "revoked",
    ago(days=6), summary="approval revoked before it ran", approval="revoked", decided=ago(days=5, hours=23))
X["unbound"] = execution(
    "unbound-reload", "service:unbound", "reload_service", "service_restart", "completed", ago(days=4, hours=1),
    summary="rate limiting enabled", duration=812.5, output="unbound-control reload\nok")
X["pkg"] = execution(
    "apt-upgrade", "host:db-01", "update_packages", "config_mutation", "completed", ago(days=2, hours=5),
    summary="14 packages upgraded", duration=96400, output="14 upgraded, 0 newly installed, 0 to remove",
    approval="approved", decided=ago(days=2, hours=5, minutes=3))
X["scan"] = execution(
    "inventory-scan", None, "inventory_scan", "read_only", "completed", ago(hours=1),
    summary="63 entities refreshed", duration=15230)
X["ap-restart"] = execution(
    "ap-restart", "access-point:ap-office", "restart_service", "service_restart", "revoked", ago(days=3),
    error="approval expired before a decision", approval="expired", decided=None,
    expires=ago(days=2, hours=23))
approvals[-1].pop("decided_at", None)
executions.sort(key=lambda x: x["created_at"], reverse=True)
approvals.sort(key=lambda a: a.get("decided_at") or a["expires_at"], reverse=True)
approvals.sort(key=lambda a: a["status"] != "pending")

# ---------------------------------------------------------------- task entities (one per session)

sessions = []


def session(key, title, goal, status, outcome, summary, last_active, touched):
    s = {"id": S[key]}
    if title is not None:
        s["title"] = title
    if goal is not None:
        s["goal"] = goal
    s["status"] = status
    if outcome is not None:
        s["outcome"] = outcome
    if summary is not None:
        s["summary"] = summary
    if last_active is not None:
        s["last_active_at"] = last_active
    sessions.append(s)
    attrs = {"session_id": S[key], "status": status}
    attrs["title"] = goal or title or "Untitled task"
    if outcome is not None:
        attrs["outcome"] = outcome
    ent("task:" + key, title or goal or "Untitled task", state="active" if outcome is None else "closed",
        created=iso(datetime.strptime(last_active or ago(minutes=1), "%Y-%m-%dT%H:%M:%SZ")
                    .replace(tzinfo=timezone.utc) - timedelta(minutes=20)),
        updated=last_active or ago(minutes=1), attributes=attrs)
    for t in touched:
        rel("task:" + key, "involves", t)
    for x in executions:
        if x.get("session_id") == S[key]:
            rel("task:" + key, "involves", "execution:" + x["id"])


session("replace-disk", "Replace failing disk", "Replace the failing disk in pool tank before it takes the pool down",
        "awaiting_input", None, None, ago(minutes=17), ["pool:tank", "disk:nas-01:bay2", "nas:nas-01"])
session("backup-audit", "Backup audit", "Check that every LXC container has a fresh backup and re-run the stale ones",
        "executing", None, None, ago(minutes=3), ["service:backup-agent", "lxc:dns-01", "lxc:media-01"])
session("rotate-cert", "Rotate wiki certificate", "Rotate the wiki TLS certificate before it expires",
        "planning", None, None, ago(minutes=1), ["certificate:wiki.homelab.example.org"])
session("unbound-cache", "Tune unbound cache", None, "queued", None, None, None, [])
session("ci-runner", "Bring the CI runner back", "Restart the CI runner container and make sure builds run again",
        "failed", "failure", "The container cannot start: its root volume is full. Needs more disk first.",
        ago(hours=2, minutes=38), ["lxc:ci-runner-01", "service:ci-runner"])
session("restart-nginx", "Restart nginx", "Restart service:nginx on host:web-01 and confirm the wiki is reachable",
        "done", "success", "nginx restarted in 4.2 s; check:nginx-http green; no errors since.",
        ago(hours=5, minutes=5), ["service:nginx", "host:web-01"])
session("jellyfin-stalls", "Jellyfin stalls", "Find out why Jellyfin playback stalls in the evening",
        "done", "partial", "Cause found (CPU limit plus a resilvering pool); the disk still needs replacing.",
        ago(hours=18), ["service:jellyfin", "lxc:media-01", "pool:tank"])
session("prune-snapshots", "Prune old snapshots", "Free space on tank/backups by pruning old snapshots",
        "done", "failure", "The operator denied the deletion; nothing was removed.",
        ago(days=1, hours=1, minutes=48), ["dataset:tank/backups"])
session("health-report", "Fleet health report", "Give me a health report of the whole fleet",
        "done", "success", None, ago(days=2), [])
session("untitled", None, None, "done", None, None, ago(days=9), [])
sessions.sort(key=lambda s: s.get("last_active_at", ahead()), reverse=True)

# ---------------------------------------------------------------- messages and tool calls


def use(tid, name, args):
    return {"id": tid, "type": "tool_use", "name": name, "args": args}


def res(tid, result=None, error=None):
    r = {"id": tid, "type": "tool_result"}
    if result is not None:
        r["result"] = result
    if error is not None:
        r["error"] = error
    return r


def call(tid, name, args, result=None, error=None):
    c = use(tid, name, args)
    c["type"] = "tool_result"
    if result is not None:
        c["result"] = result
    if error is not None:
        c["error"] = error
    return c


def entity_view(slug):
    e = by_slug[slug]
    d = {"slug": slug, "type": e["type"], "name": e["name"]}
    for k in ("state", "health"):
        if k in e:
            d[k] = e[k]
    if "last_check_at" in e:
        d["last_check"] = e["last_check_at"]
    a = dict(e.get("attributes") or {})
    for k in ("mesh_ip", "ip", "age_pubkey", "enrolled_at"):
        if k in a:
            d[k] = a.pop(k)
    if a:
        d["attributes"] = a
    return d


def msg(key, n, role, content):
    return {"id": f"msg_{key.replace('-', '_')}_{n:02d}", "role": role, "content": content}


def blast(slug):
    # entities that depend on slug, walking dependency edges backwards
    dep = {"runs_on", "depends_on", "hosted_on", "stored_on", "connected_to", "member_of", "composed_of",
           "powered_by", "served_by"}
    seen, frontier, out = {slug}, [slug], []
    depth = 0
    while frontier:
        depth += 1
        nxt = []
        for s in frontier:
            for e in edges:
                if e["type"] in dep and e["target"] == s and e["source"] not in seen:
                    seen.add(e["source"])
                    nxt.append(e["source"])
                    out.append({"depth": depth, "slug": e["source"]})
        frontier = nxt
    return out


def series_points(metric, base, spread, n=6, step_min=10, start_min=60):
    rows = []
    for i in range(n):
        m = start_min - i * step_min
        v = base + spread * math.sin(i)
        rows.append({"bucket": ago(minutes=m), "metric": metric, "avg": round(v, 1),
                     "min": round(v - spread * 0.6, 1), "max": round(v + spread * 0.9, 1)})
    rows.reverse()
    return rows


messages = {}
k = "restart-nginx"
messages[S[k]] = [
    msg(k, 1, "user", "restart service:nginx on host:web-01"),
    msg(k, 2, "assistant", {
        "text": "I looked at `service:nginx` on `host:web-01` first. It is healthy but its workers are stuck at "
                "100 % after the config change, so a restart is the right move. Two things depend on it: the wiki "
                "and the public domain.\n\nThe restart needs your approval.",
        "tool_calls": [
            use("tc_rn_1", "get_entity", {"slug_or_id": "service:nginx"}),
            res("tc_rn_1", {"data": entity_view("service:nginx")}),
            use("tc_rn_2", "get_blast_radius", {"slug": "service:nginx"}),
            res("tc_rn_2", {"data": blast("service:nginx")}),
            use("tc_rn_3", "execute_action", {"action": "restart_service", "target": "service:nginx",
                                              "command": "systemctl restart nginx",
                                              "purpose": "clear stuck workers after the config change"}),
            res("tc_rn_3", {"status": "pending_approval", "execution_id": X["nginx"],
                            "message": f"Execution {X['nginx']} requires approval before it runs."}),
        ]}),
    msg(k, 3, "user", "approved"),
    msg(k, 4, "assistant", {
        "text": "Done. nginx restarted in **4.2 s** and `check:nginx-http` was green on its next run.\n\n"
                "| Check | Before | After |\n|---|---|---|\n| check:nginx-http | degraded | healthy |\n"
                "| p95 latency | 1.8 s | 84 ms |",
        "tool_calls": [
            call("tc_rn_4", "get_execution", {"execution_id": X["nginx"]},
                 {"status": "completed", "duration_ms": 4210}),
            call("tc_rn_5", "query_metrics", {"entity": "service:nginx", "metric": "latency_p95_ms", "window": "1h"},
                 {"data": series_points("latency_p95_ms", 90, 12)}),
        ]}),
]
k = "jellyfin-stalls"
messages[S[k]] = [
    msg(k, 1, "user", "Why does Jellyfin keep stalling in the evenings?"),
    msg(k, 2, "assistant", {
        "text": "Evening stalls match transcodes. CPU of `lxc:media-01` sits at the limit and `pool:tank` is slow "
                "because `disk:nas-01:bay2` is failing. I restarted `service:jellyfin` once to rule out a leak; the "
                "stalls continued.",
        "tool_calls": [
            use("tc_jf_1", "query_metrics", {"entity": "lxc:media-01", "metric": "cpu_pct", "window": "6h"}),
            res("tc_jf_1", series_points("cpu_pct", 93, 5, n=8, step_min=30, start_min=240)),
            use("tc_jf_2", "get_change_history", {"slug": "service:jellyfin", "limit": 5}),
            res("tc_jf_2", {"data": [
                {"timestamp": ago(hours=26), "actor_label": "mara", "action": "config.update", "tool_name": "web-ui", "success": "true"},
                {"ts": ago(hours=20), "agent_id": "velis-agent-7f3a2c", "activity_type": "observation", "path": "/metrics"},
                {"timestamp": ago(hours=19), "agent_id": "velis-agent-7f3a2c", "action": "restart_service", "tool_name": "execute_action", "success": "true"},
                {"timestamp": ago(hours=18, minutes=30), "actor_type": "user", "action": "execution.cancel", "error": "cancelled by operator"},
            ]}),
            use("tc_jf_3", "search_knowledge", {"query": "jellyfin transcoding"}),
            res("tc_jf_3", [
                {"slug": "investigation:jellyfin-transcode-stalls", "title": "Jellyfin playback stalls during transcodes",
                 "snippet": "stalls line up with software <b>transcodes</b> of 4K files", "source": "velis-agent"},
                {"slug": "runbook:pool-disk-replacement", "title": "Replace a disk in pool tank",
                 "headline": "Confirm the serial number of the failing disk", "source": "import"},
            ]),
            call("tc_jf_4", "execute_action", {"action": "restart_service", "target": "service:jellyfin"},
                 {"status": "completed", "execution_id": X["jf-restart"]}),
        ]}),
    msg(k, 3, "assistant", "Should I give the container more cores now, or wait for the disk replacement?"),
    msg(k, 4, "user", "Wait for the disk."),
    msg(k, 5, "assistant", "Understood. I wrote up the findings as an investigation and stopped the resize."),
]
k = "replace-disk"
messages[S[k]] = [
    msg(k, 1, "user", "The pool is degraded again. Replace the failing disk."),
    msg(k, 2, "assistant", {
        "text": "`disk:nas-01:bay2` has 112 reallocated sectors and `pool:tank` is degraded. Replacing it is "
                "**destructive**: the pool runs without redundancy until the resilver finishes. Everything on "
                "`dataset:tank/media` and `dataset:tank/backups` depends on it.",
        "tool_calls": [
            use("tc_rd_1", "get_entity", {"slug_or_id": "disk:nas-01:bay2"}),
            res("tc_rd_1", [entity_view("disk:nas-01:bay2")]),
            use("tc_rd_2", "get_blast_radius", {"slug": "pool:tank"}),
            res("tc_rd_2", {"data": blast("pool:tank")}),
            use("tc_rd_3", "execute_action", {"action": "replace_disk", "target": "disk:nas-01:bay2",
                                              "command": "pool replace tank bay2 bay4-spare",
                                              "purpose": "swap the failing disk for the spare"}),
            res("tc_rd_3", f"DESTRUCTIVE action. Execution {X['disk']} requires approval (risk: destructive)."),
        ]}),
    msg(k, 3, "assistant", "Before I go on: which spare should I use? See the question in the task panel."),
]
k = "backup-audit"
messages[S[k]] = [
    msg(k, 1, "user", "Check that every LXC container has a fresh backup and re-run the stale ones."),
    msg(k, 2, "assistant", {
        "text": "Seven containers. The backup agent on `host:backup-01` has not reported for 2.5 hours, so I am "
                "verifying each one and I queued a fresh run.",
        "tool_calls": [
            use("tc_ba_1", "list_lxcs", {}),
            res("tc_ba_1", {"data": [
                {"slug": s, "pve_id": by_slug[s]["attributes"]["pve_id"], "lan_ip": by_slug[s]["attributes"]["lan_ip"],
                 **({"health": by_slug[s]["health"]} if "health" in by_slug[s] else {})}
                for s, *_ in lxcs] + [{"slug": "lxc:template-debian"}]}),
            use("tc_ba_2", "get_entity", {"slug_or_id": "service:backup-agent"}),
            res("tc_ba_2", error="timeout after 30s waiting for host:backup-01"),
            use("tc_ba_3", "execute_action", {"action": "run_backup", "target": "service:backup-agent"}),
            res("tc_ba_3", {"status": "approved", "execution_id": X["backup-rerun"],
                            "message": "queued after approval"}),
            use("tc_ba_4", "verify_backups", {"target": "service:backup-agent"}),
        ]}),
]
k = "rotate-cert"
messages[S[k]] = [
    msg(k, 1, "user", "Rotate the wiki TLS certificate before it expires"),
    msg(k, 2, "assistant", "Planning: the certificate for `certificate:wiki.homelab.example.org` expires in 6 days. "
                           "I proposed a three-step plan."),
]
k = "unbound-cache"
messages[S[k]] = [msg(k, 1, "user", "Tune the unbound cache so IoT lookups stay fast")]
k = "ci-runner"
messages[S[k]] = [
    msg(k, 1, "user", "Bring the CI runner back up"),
    msg(k, 2, "assistant", {
        "text": "`lxc:ci-runner-01` is stopped after an out-of-memory kill. Restarting it needs approval.",
        "tool_calls": [
            use("tc_ci_1", "get_entity", {"slug_or_id": "lxc:ci-runner-01"}),
            res("tc_ci_1", {"data": entity_view("lxc:ci-runner-01")}),
            use("tc_ci_2", "execute_action", {"action": "restart_lxc", "target": "lxc:ci-runner-01"}),
            res("tc_ci_2", {"message": f"Execution {X['ci-restart']} requires approval"}),
        ]}),
    msg(k, 3, "assistant", {
        "text": "The restart **failed**: the root volume is full (`no space left on device`). I can't fix that "
                "without resizing storage, so I stopped here.",
        "tool_calls": [
            {"type": "tool_result", "name": "get_execution", "args": {"execution_id": X["ci-restart"]},
             "result": {"status": "failed", "error": "start failed: no space left on device"}},
        ]}),
]
k = "prune-snapshots"
messages[S[k]] = [
    msg(k, 1, "user", "Free space on tank/backups by pruning old snapshots"),
    msg(k, 2, "assistant", {
        "text": "There are 418 snapshots; 212 are older than 30 days. Deleting them frees about 1.1 TB.",
        "tool_calls": [
            use("tc_ps_1", "prune_snapshots", {"purpose": "delete 212 snapshots older than 30 days",
                                               "target": "dataset:tank/backups"}),
            res("tc_ps_1", {"message": f"DESTRUCTIVE: Execution {X['prune']} requires approval",
                            "__renderer": "blast_radius",
                            "data": [{"depth": 1, "slug": "service:backup-agent"}]}),
        ]}),
    msg(k, 3, "user", "No, keep them for now."),
    msg(k, 4, "assistant", "Understood: the deletion was denied and nothing was removed."),
]
k = "health-report"
messages[S[k]] = [
    msg(k, 1, "user", "Give me a health report of the whole fleet"),
    msg(k, 2, "assistant", {
        "text": "Most of the fleet is healthy. Watch `pool:tank` (degraded disk), `service:jellyfin` and the office "
                "access point; `lxc:ci-runner-01` is down.",
        "tool_calls": [
            call("tc_hr_1", "get_health_summary", {},
                 {"data": [{"slug": e["slug"], "health": e["health"]} for e in entities
                           if e["type"] in ("host", "lxc", "service") and "health" in e]}),
            call("tc_hr_2", "get_state_snapshot", {},
                 [{"slug": e["slug"], "type": e["type"], **({"health": e["health"]} if "health" in e else {})}
                  for e in entities if e["type"] in ("host", "lxc", "service", "nas", "pool", "router", "switch")]),
            call("tc_hr_3", "list_entities", {"type": "host"},
                 [{"slug": e["slug"], "name": e["name"], "health": e.get("health")} for e in entities
                  if e["type"] == "host"]),
            call("tc_hr_4", "run_command", {"target": "host:hv-01", "command": "uptime"},
                 {"stdout": " 11:58:02 up 41 days,  3:12,  0 users,  load average: 0.42, 0.51, 0.48", "exit_code": 0}),
            call("tc_hr_5", "list_entities", {"type": "vm"}, []),
        ]}),
]
k = "untitled"
messages[S[k]] = [
    msg(k, 1, "user", "hello"),
    msg(k, 2, "assistant", "Hello. I'm Velis. Ask me about the fleet or give me a task."),
]

# ---------------------------------------------------------------- plans and questions


def step(key, seq, title, status, detail=None, target=None, execution_id=None):
    s = {"id": f"step_{key.replace('-', '_')}_{seq}", "seq": seq, "title": title}
    if detail is not None:
        s["detail"] = detail
    s["status"] = status
    if target is not None:
        s["target_slug"] = target
    if execution_id is not None:
        s["execution_id"] = execution_id
    return s


plans = {
    S["restart-nginx"]: [
        step("rn", 1, "Inspect nginx", "done", "Read state and recent errors", "service:nginx"),
        step("rn", 2, "Work out the blast radius", "done", None, "service:nginx"),
        step("rn", 3, "Restart nginx", "done", "systemctl restart nginx (needs approval)", "service:nginx", X["nginx"]),
        step("rn", 4, "Verify the wiki", "done", "Wait for check:nginx-http", "check:nginx-http"),
    ],
    S["jellyfin-stalls"]: [
        step("jf", 1, "Correlate stalls with metrics", "done", None, "lxc:media-01"),
        step("jf", 2, "Restart Jellyfin once", "done", None, "service:jellyfin", X["jf-restart"]),
        step("jf", 3, "Give the container 4 cores", "skipped", "Operator chose to wait for the disk", "lxc:media-01", X["jf-cores"]),
        step("jf", 4, "Write up the findings", "done"),
    ],
    S["replace-disk"]: [
        step("rd", 1, "Confirm the failing disk", "done", "SMART data and pool status", "disk:nas-01:bay2"),
        step("rd", 2, "Choose the replacement", "blocked", "Waiting for the operator's answer"),
        step("rd", 3, "Replace the disk", "pending", "Destructive: offline, swap, replace", "disk:nas-01:bay2", X["disk"]),
        step("rd", 4, "Watch the resilver", "pending", None, "pool:tank"),
    ],
    S["backup-audit"]: [
        step("ba", 1, "List containers", "done", None),
        step("ba", 2, "Check the backup agent", "failed", "host:backup-01 did not answer", "service:backup-agent"),
        step("ba", 3, "Re-run the backup", "running", None, "service:backup-agent", X["backup-rerun"]),
        step("ba", 4, "Verify every container's newest snapshot", "running", None, "dataset:tank/backups", X["backup-audit"]),
        step("ba", 5, "Report", "pending"),
    ],
    S["rotate-cert"]: [
        step("rc", 1, "Renew the certificate", "pending", "acme-renew for wiki.homelab.example.org",
             "certificate:wiki.homelab.example.org"),
        step("rc", 2, "Install and reload nginx", "pending", None, "service:nginx"),
        step("rc", 3, "Confirm the expiry check", "pending", None, "check:wiki-cert-expiry"),
    ],
    S["ci-runner"]: [
        step("ci", 1, "Restart the container", "failed", "rootfs full", "lxc:ci-runner-01", X["ci-restart"]),
        step("ci", 2, "Run a test build", "skipped", None, "service:ci-runner"),
    ],
    S["prune-snapshots"]: [
        step("ps", 1, "Delete snapshots older than 30 days", "failed", "Denied by the operator",
             "dataset:tank/backups", X["prune"]),
    ],
}

questions = {
    S["replace-disk"]: [
        {"id": "q_rd_spare", "prompt": "Which disk should replace disk:nas-01:bay2?",
         "context": {"why": "Two spares fit: the cold spare in bay 4 is smaller but already installed.",
                     "options": ["Use the installed spare in bay 4", "Wait for the new 8 TB disk", "Cancel"],
                     "entities": ["disk:nas-01:bay2", "disk:nas-01:bay4", "pool:tank"]},
         "status": "open", "created_at": ago(minutes=17)},
    ],
    S["jellyfin-stalls"]: [
        {"id": "q_jf_cores", "prompt": "Give lxc:media-01 more cores now, or wait for the disk replacement?",
         "context": {"options": ["More cores now", "Wait for the disk"]},
         "status": "answered", "answer": "Wait for the disk.", "created_at": ago(hours=18, minutes=40)},
        {"id": "q_jf_hw", "prompt": "Should I look into hardware transcoding later?",
         "context": {}, "status": "answered", "answer": "yes, next week", "created_at": ago(hours=18, minutes=20)},
    ],
    S["backup-audit"]: [
        {"id": "q_ba_notify", "prompt": "Notify the household when backups are stale?",
         "context": {"why": "The backup agent was silent for 2.5 hours."},
         "status": "open", "created_at": ago(minutes=5)},
    ],
}

# ---------------------------------------------------------------- session activity

session_activity = {}
for s in sessions:
    xs = [x for x in executions if x.get("session_id") == s["id"]]
    by_status = {}
    for x in xs:
        by_status[x["status"]] = by_status.get(x["status"], 0) + 1
    key = next(k for k, v in S.items() if v == s["id"])
    touched = [e["target"] for e in edges if e["source"] == "task:" + key and e["type"] == "involves"
               and not e["target"].startswith("execution:")]
    parts = []
    for x in xs:
        p = {}
        if "target" in x:
            p["target"] = x["target"]
        p["verb"] = x["verb"]
        if "summary" in x:
            p["summary"] = x["summary"]
        p["status"] = x["status"]
        parts.append(p)
    created = {"jellyfin-stalls": ["Jellyfin playback stalls during transcodes"],
               "ci-runner": ["CI runner killed by the OOM killer"],
               "restart-nginx": ["nginx: reload before restart"]}.get(key, [])
    session_activity[s["id"]] = {"total_executions": len(xs), "by_status": by_status,
                                 "entities_touched": touched, "executions": parts, "knowledge_created": created}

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

# ---------------------------------------------------------------- events, activity, audit

rng = random.Random(20261201)
events = []
activity = []
audit = []


def event(slug, minutes, etype, data=None):
    ev = {"id": f"evt_{len(events) + 1:05d}", "ts": ago(minutes=minutes), "type": etype, "entity_id": eid(slug)}
    if data is not None:
        ev["data"] = data
    events.append(ev)


for e in entities:
    slug = e["slug"]
    if e["type"] in ("execution",):
        continue
    event(slug, 60 * 24 * 20 + rng.randint(0, 600), "entity.created", {"slug": slug})
    if e["type"] in ("task", "note", "document", "runbook", "investigation", "check"):
        event(slug, rng.randint(30, 60 * 48), "entity.updated", {"slug": slug})
        continue
    if "health" in e:
        for j in range(rng.randint(1, 3)):
            prev = rng.choice([h for h in ("healthy", "degraded", "down", "unknown") if h != e["health"]])
            event(slug, rng.randint(60, 60 * 23), "health.changed", {"slug": slug, "from": prev, "to": e["health"]})
    if rng.random() < 0.5:
        event(slug, rng.randint(60, 60 * 23), "entity.updated")
for s in signals:
    if "target" in s:
        event(s["target"], int((REF - datetime.strptime(s["last_seen_at"], "%Y-%m-%dT%H:%M:%SZ")
                               .replace(tzinfo=timezone.utc)).total_seconds() // 60) + 1,
              "signal.raised", {"signal_id": s["id"], "kind": s["kind"]})
for x in executions:
    if "target" not in x:
        continue
    mins = int((REF - datetime.strptime(x["created_at"], "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=timezone.utc))
               .total_seconds() // 60)
    event(x["target"], mins, "approval.requested" if x["status"] == "pending_approval" else "execution.started",
          {"execution_id": x["id"]})
    if x["status"] in ("completed", "failed", "cancelled"):
        event(x["target"], max(mins - 1, 0), "execution." + x["status"], {"execution_id": x["id"]})
event("host:web-01", 60 * 5 + 11, "entity.touched", {"slug": "host:web-01", "tool": "get_entity"})
event("service:nginx", 60 * 5 + 11, "entity.touched", {"slug": "service:nginx", "tool": "get_entity"})
event("service:nginx", 60 * 60, "relationship.created", {"source": "service:nginx", "target": "service:wiki", "type": "depends_on"})
events.sort(key=lambda ev: ev["ts"], reverse=True)

AGENTS = ["velis-agent-7f3a2c91", "velis-scheduler-02"]
TOOLS = ["get_entity", "query_metrics", "get_blast_radius", "execute_action", "search_knowledge", None]
for e in entities:
    if e["type"] not in ("host", "lxc", "service", "pool", "disk", "access-point", "certificate", "dataset"):
        continue
    for j in range(rng.randint(2, 6)):
        tool = rng.choice(TOOLS)
        kind = "tool_call" if tool else rng.choice(["observation", "plan", "knowledge_write"])
        a = {"id": f"act_{len(activity) + 1:05d}", "ts": ago(minutes=rng.randint(5, 60 * 24 * 3)),
             "activity_type": kind}
        r = rng.random()
        if r < 0.75:
            a["success"] = True
        elif r < 0.9:
            a["success"] = False
        a["agent_id"] = rng.choice(AGENTS)
        if tool:
            a["tool_name"] = tool
        a["entity_id"] = e["id"]
        activity.append(a)
activity.sort(key=lambda a: a["ts"], reverse=True)

for ap in approvals:
    x = next(x for x in executions if x["id"] == ap["execution_id"])
    if "target" not in x:
        continue
    audit.append({"id": "", "ts": x["created_at"], "actor_type": "agent", "actor_id": "velis-agent-7f3a2c91",
                  "action": "approval.requested", "entity_id": x["target_id"]})
    if "decided_at" in ap:
        audit.append({"id": "", "ts": ap["decided_at"], "actor_type": "user", "actor_id": "user:mara",
                      "action": "approval." + ap["status"], "entity_id": x["target_id"]})
for s in signals:
    if "target" in s and s["state"] in ("acknowledged", "muted", "resolved"):
        audit.append({"id": "", "ts": s["last_seen_at"], "actor_type": "user", "actor_id": "user:mara",
                      "action": {"acknowledged": "signal.ack", "muted": "signal.mute", "resolved": "signal.resolve"}[s["state"]],
                      "entity_id": s["entity_id"]})
for c in checks:
    audit.append({"id": "", "ts": ago(days=rng.randint(1, 30)), "actor_type": "system",
                  "action": "check.created", "entity_id": eid(c["target"])})
    if not c["enabled"]:
        audit.append({"id": "", "ts": ago(days=2), "actor_type": "user", "actor_id": "user:mara",
                      "action": "check.disabled", "entity_id": eid(c["target"])})
audit.append({"id": "", "ts": ago(days=1), "actor_type": "system", "action": "entity.maintenance_scheduled",
              "entity_id": eid("lxc:ci-runner-01")})
audit.sort(key=lambda a: a["ts"], reverse=True)
for i, a in enumerate(audit):
    a["id"] = f"aud_{i + 1:05d}"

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

# ---------------------------------------------------------------- learning

timeline = [
    {"verb": "restart_service", "successes": 14, "total": 15, "first_success": ago(days=58)},
    {"verb": "reload_service", "successes": 9, "total": 9, "first_success": ago(days=44)},
    {"verb": "update_packages", "successes": 5, "total": 7, "first_success": ago(days=31)},
    {"verb": "rotate_certificate", "successes": 3, "total": 3, "first_success": ago(days=26)},
    {"verb": "verify_backups", "successes": 6, "total": 8, "first_success": ago(days=20)},
    {"verb": "resize_lxc", "successes": 1, "total": 2, "first_success": ago(days=11)},
    {"verb": "restart_lxc", "successes": 0, "total": 2},
    {"verb": "replace_disk", "successes": 0, "total": 0},
]
trend = []
trng = random.Random(7)
for d in range(29, -1, -1):
    day = (REF - timedelta(days=d)).date().isoformat()
    if d in (23, 17):
        s, f = 0, 0
    else:
        s = trng.randint(1, 6) + (1 if d < 10 else 0)
        f = trng.choice([0, 0, 0, 1, 1, 2])
    trend.append({"day": day, "successes": s, "failures": f})

patterns = [
    {"id": "pat_0001", "pattern": "Configuration-only nginx changes succeed with a reload", "applies_type": "service",
     "action": "reload_service", "confidence": 0.94},
    {"id": "pat_0002", "pattern": "Restarting a stuck service clears 5xx spikes within two minutes",
     "applies_type": "service", "action": "restart_service", "confidence": 0.875},
    {"id": "pat_0003", "pattern": "Containers stopped by OOM need disk checked before a restart", "applies_type": "lxc",
     "action": "restart_lxc", "confidence": 0.61},
    {"id": "pat_0004", "pattern": "Backups flagged stale on Monday mornings recover without action",
     "applies_type": "service", "action": "verify_backups", "confidence": 0.78},
    {"id": "pat_0005", "pattern": "Package upgrades on database hosts go smoothly outside business hours",
     "applies_type": "host", "action": "update_packages", "confidence": 0.5},
]
skills = [
    {"id": "skl_0001", "name": "Safe nginx reload", "status": "active", "success_rate": 1.0},
    {"id": "skl_0002", "name": "Service restart with health verification", "status": "active", "success_rate": 0.93},
    {"id": "skl_0003", "name": "Certificate rotation", "status": "candidate", "success_rate": 0},
    {"id": "skl_0004", "name": "Disk replacement checklist", "status": "draft"},
    {"id": "skl_0005", "name": "Nightly backup verification", "status": "retired", "success_rate": 0.75},
]

# ---------------------------------------------------------------- write


def dump(name, value):
    path = os.path.join(OUT, name)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=1 if name != "metrics.json" else None,
                  separators=None if name != "metrics.json" else (",", ":"))
        f.write("\n")


entity_types = [{"name": n, "domain": d} for n, d in ENTITY_TYPES]
dump("entity_types.json", entity_types)
dump("entities.json", entities)
dump("relationships.json", edges)
dump("checks.json", checks)
dump("metrics.json", metrics)
dump("events.json", events)
dump("signals.json", signals)
dump("approvals.json", approvals)
dump("executions.json", executions)
dump("activity.json", activity)
dump("audit.json", audit)
knowledge.sort(key=lambda k: k["updated_at"], reverse=True)
for qs in questions.values():
    qs.sort(key=lambda q: q["created_at"], reverse=True)  # newest raised first, as the task panel lists them
dump("knowledge.json", knowledge)
dump("sessions.json", sessions)
dump("messages.json", messages)
dump("plans.json", plans)
dump("questions.json", questions)
dump("session_activity.json", session_activity)
dump("learning_timeline.json", timeline)
dump("learning_trend.json", trend)
dump("patterns.json", patterns)
dump("skills.json", skills)
print(f"wrote {len(entities)} entities, {len(edges)} relations, {len(metrics)} metric series to {OUT}")
