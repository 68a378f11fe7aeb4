"""Runbooks, documents, investigations and notes, each a knowledge record and an entity."""

from demo.common import *  # noqa: F401,F403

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
