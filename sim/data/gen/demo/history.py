"""Stored events, agent activity and the audit trail of the entities."""

import random
from datetime import datetime, timezone

from demo.common import *  # noqa: F401,F403
from demo.checks import *  # noqa: F401,F403
from demo.operations import *  # noqa: F401,F403
from demo.signals import *  # noqa: F401,F403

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
