"""Executions (each also an entity) and the approvals that gate them."""

from datetime import datetime, timedelta, timezone

from demo.common import *  # noqa: F401,F403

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
    x = put({"id": xid}, target=target, verb=verb, summary=summary, error=error, risk_class=risk, status=status,
            duration_ms=duration, created_at=created)
    if output is not None or result_error is not None:
        x["result"] = put({}, output=output, error=result_error)
    put(x, target_id=eid(target) if target is not None else None, session_id=S[session] if session is not None else None)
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
