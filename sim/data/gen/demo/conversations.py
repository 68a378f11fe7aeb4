"""The stored messages of each session, with tool calls in the shapes the console renders."""

import math

from demo.common import *  # noqa: F401,F403
from demo.fleet import *  # noqa: F401,F403
from demo.operations import *  # noqa: F401,F403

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
