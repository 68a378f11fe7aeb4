"""Plan steps, questions and what each session did."""

from demo.common import *  # noqa: F401,F403
from demo.operations import *  # noqa: F401,F403
from demo.sessions import *  # noqa: F401,F403

# ---------------------------------------------------------------- plans and questions


def step(key, seq, title, status, detail=None, target=None, execution_id=None):
    return put({"id": f"step_{key.replace('-', '_')}_{seq}", "seq": seq, "title": title}, detail=detail, status=status,
               target_slug=target, execution_id=execution_id)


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
