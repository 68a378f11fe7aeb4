"""Agent sessions and their task entities."""

from datetime import datetime, timedelta, timezone

from demo.common import *  # noqa: F401,F403
from demo.operations import *  # noqa: F401,F403

# ---------------------------------------------------------------- task entities (one per session)

sessions = []


def session(key, title, goal, status, outcome, summary, last_active, touched):
    s = put({"id": S[key]}, title=title, goal=goal, status=status, outcome=outcome, summary=summary,
            last_active_at=last_active)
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
