"""The home lab itself: power, disks, hosts, containers, network, storage, identity and services, with their relations."""

import uuid

from demo.common import *  # noqa: F401,F403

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
