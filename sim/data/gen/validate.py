#!/usr/bin/env python3
"""Checks the demo fleet's seed files: shapes, required fields, references, coverage.

Usage: python3 sim/data/gen/validate.py [--records-only] [DATA_DIR]
Prints every problem found and exits 1 when there is any. --records-only checks the records and their references
but not the demo's coverage (every variant the console shows, the entities the scripted chat uses, session ids as
UUIDs): for a fleet made for its size, such as the large one (halvo-sim --fleet large --write-fleet DIR).
"""

import json
import os
import re
import sys
from datetime import date, datetime, timedelta, timezone

ARGS = [a for a in sys.argv[1:] if a != "--records-only"]
COVERAGE = "--records-only" not in sys.argv[1:]
DATA = ARGS[0] if ARGS else os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
REF = datetime(2026, 12, 1, 12, 0, 0, tzinfo=timezone.utc)

TS = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$")
TS_INSIDE = re.compile(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}")
DAY = re.compile(r"^\d{4}-\d{2}-\d{2}$")
SLUG = re.compile(r"^[a-z][a-z-]*:[a-z0-9][a-z0-9._/-]*(:[a-z0-9._/-]+)*$")
SLUG_IN_TEXT = re.compile(r"\b[a-z][a-z-]*:[a-z0-9][a-z0-9._/-]*(?::[a-z0-9._/-]+)*")
UUID = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
APPROVAL_TEXT = re.compile(r"execution\s+([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})",
                           re.IGNORECASE)

problems = []


def bad(msg):
    problems.append(msg)


def load(name, kind):
    path = os.path.join(DATA, name)
    try:
        with open(path, encoding="utf-8") as f:
            value = json.load(f)
    except (OSError, ValueError) as e:
        bad(f"{name}: {e}")
        return [] if kind is list else {}
    if not isinstance(value, kind):
        bad(f"{name}: top level should be {'an array' if kind is list else 'an object'}")
        return [] if kind is list else {}
    return value


# record schemas: key -> (type check, required)
def is_text(v): return isinstance(v, str)
def is_num(v): return isinstance(v, (int, float)) and not isinstance(v, bool)
def is_bool(v): return isinstance(v, bool)
def is_obj(v): return isinstance(v, dict)
def is_list(v): return isinstance(v, list)
def is_ts(v): return isinstance(v, str) and TS.match(v) is not None
def is_ratio(v): return is_num(v) and 0 <= v <= 1
def is_text_list(v): return isinstance(v, list) and all(isinstance(x, str) for x in v)


REQ, OPT = True, False
SCHEMAS = {
    "Entity": {"id": (is_text, REQ), "slug": (is_text, REQ), "type": (is_text, REQ), "name": (is_text, REQ),
               "state": (is_text, OPT), "health": (is_text, OPT), "last_check_at": (is_ts, OPT),
               "version": (is_num, REQ), "created_at": (is_ts, REQ), "updated_at": (is_ts, REQ),
               "maintenance_until": (is_ts, OPT), "attributes": (is_obj, OPT)},
    "EntityType": {"name": (is_text, REQ), "domain": (is_text, REQ)},
    "Edge": {"source": (is_text, REQ), "target": (is_text, REQ), "type": (is_text, REQ)},
    "EntityCheck": {"id": (is_text, REQ), "slug": (is_text, REQ), "kind": (is_text, REQ), "interval_s": (is_num, REQ),
                    "enabled": (is_bool, REQ), "version": (is_num, REQ), "target": (is_text, REQ)},
    "MetricSeries": {"metric": (is_text, REQ), "rollup": (is_text, REQ), "samples": (is_list, REQ),
                     "entity_id": (is_text, REQ)},
    "MetricSample": {"ts": (is_ts, REQ), "value": (is_num, OPT), "avg": (is_num, OPT)},
    "EntityEvent": {"id": (is_text, REQ), "ts": (is_ts, REQ), "type": (is_text, REQ), "entity_id": (is_text, REQ),
                    "data": (is_obj, OPT)},
    "Signal": {"id": (is_text, REQ), "target": (is_text, OPT), "kind": (is_text, REQ), "severity": (is_text, REQ),
               "state": (is_text, REQ), "occurrence_count": (is_num, REQ), "last_seen_at": (is_ts, REQ),
               "entity_id": (is_text, OPT), "mute_until": (is_ts, OPT)},
    "Approval": {"id": (is_text, REQ), "subject": (is_text, OPT), "action": (is_text, REQ),
                 "risk_class": (is_text, REQ), "status": (is_text, REQ), "expires_at": (is_ts, REQ),
                 "decided_at": (is_ts, OPT), "execution_id": (is_text, REQ), "session_id": (is_text, OPT)},
    "Execution": {"id": (is_text, REQ), "target": (is_text, OPT), "verb": (is_text, REQ), "summary": (is_text, OPT),
                  "error": (is_text, OPT), "risk_class": (is_text, REQ), "status": (is_text, REQ),
                  "duration_ms": (is_num, OPT), "created_at": (is_ts, REQ), "result": (is_obj, OPT),
                  "target_id": (is_text, OPT), "session_id": (is_text, OPT), "approval_id": (is_text, OPT)},
    "ActivityItem": {"id": (is_text, REQ), "ts": (is_ts, REQ), "activity_type": (is_text, REQ),
                     "success": (is_bool, OPT), "agent_id": (is_text, REQ), "tool_name": (is_text, OPT),
                     "entity_id": (is_text, REQ)},
    "AuditEntry": {"id": (is_text, REQ), "ts": (is_ts, REQ), "actor_type": (is_text, REQ),
                   "actor_id": (is_text, OPT), "action": (is_text, REQ), "entity_id": (is_text, REQ)},
    "Knowledge": {"id": (is_text, REQ), "slug": (is_text, REQ), "title": (is_text, REQ), "kind": (is_text, REQ),
                  "agent_authored": (is_bool, REQ), "source": (is_text, REQ), "tags": (is_text_list, REQ),
                  "updated_at": (is_ts, REQ), "linked_entities": (is_text_list, OPT), "content": (is_text, REQ)},
    "ChatSession": {"id": (is_text, REQ), "title": (is_text, OPT), "goal": (is_text, OPT), "status": (is_text, REQ),
                    "outcome": (is_text, OPT), "summary": (is_text, OPT), "last_active_at": (is_ts, OPT)},
    "ChatMessage": {"id": (is_text, REQ), "role": (is_text, REQ),
                    "content": (lambda v: isinstance(v, (str, dict)), REQ)},
    "ToolCallRecord": {"id": (is_text, OPT), "type": (is_text, REQ), "name": (is_text, OPT), "args": (is_obj, OPT),
                       "result": (lambda v: True, OPT), "error": (is_text, OPT)},
    "PlanStep": {"id": (is_text, REQ), "seq": (is_num, REQ), "title": (is_text, REQ), "detail": (is_text, OPT),
                 "status": (is_text, REQ), "target_slug": (is_text, OPT), "execution_id": (is_text, OPT)},
    "Question": {"id": (is_text, REQ), "prompt": (is_text, REQ), "context": (is_obj, REQ), "status": (is_text, REQ),
                 "answer": (is_text, OPT), "created_at": (is_ts, REQ)},
    "QuestionContext": {"why": (is_text, OPT), "options": (is_text_list, OPT), "entities": (is_text_list, OPT)},
    "SessionActivity": {"total_executions": (is_num, REQ), "by_status": (is_obj, REQ),
                        "entities_touched": (is_text_list, REQ), "executions": (is_list, REQ),
                        "knowledge_created": (is_text_list, REQ)},
    "CapabilityEntry": {"verb": (is_text, REQ), "successes": (is_num, REQ), "total": (is_num, REQ),
                        "first_success": (is_ts, OPT)},
    "OutcomeDay": {"day": (lambda v: isinstance(v, str) and DAY.match(v) is not None, REQ),
                   "successes": (is_num, REQ), "failures": (is_num, REQ)},
    "Pattern": {"id": (is_text, REQ), "pattern": (is_text, REQ), "applies_type": (is_text, REQ),
                "action": (is_text, REQ), "confidence": (is_ratio, REQ)},
    "Skill": {"id": (is_text, REQ), "name": (is_text, REQ), "status": (is_text, REQ), "success_rate": (is_ratio, OPT)},
}
# optional keys that must show up somewhere and be missing somewhere
seen_present = {}
seen_absent = {}


def check(kind, rec, where):
    if not isinstance(rec, dict):
        bad(f"{where}: {kind} is not an object")
        return False
    schema = SCHEMAS[kind]
    ok = True
    for key, (test, required) in schema.items():
        if key not in rec or rec[key] is None:
            if required:
                bad(f"{where}: {kind} lacks {key}")
                ok = False
            else:
                seen_absent.setdefault(kind, set()).add(key)
            continue
        if not test(rec[key]):
            bad(f"{where}: {kind}.{key} has a wrong type or form: {json.dumps(rec[key])[:80]}")
            ok = False
        if not required:
            seen_present.setdefault(kind, set()).add(key)
    for key in rec:
        if key not in schema:
            bad(f"{where}: {kind} has an unexpected key {key}")
    return ok


def check_all(kind, recs, name):
    for i, r in enumerate(recs):
        check(kind, r, f"{name}[{i}]")


def unique(recs, key, name):
    seen = set()
    for r in recs:
        v = r.get(key) if isinstance(r, dict) else None
        if v in seen:
            bad(f"{name}: duplicate {key} {v}")
        seen.add(v)


def member(value, allowed, where):
    if value not in allowed:
        bad(f"{where}: {value!r} is not one of {sorted(allowed, key=repr)}")


def covers(values, wanted, what):
    if not COVERAGE:
        return
    missing = set(wanted) - set(values)
    if missing:
        bad(f"{what}: no record with {sorted(missing, key=repr)}")


def walk_strings(value, path, out):
    if isinstance(value, str):
        out.append((path, value))
    elif isinstance(value, list):
        for i, v in enumerate(value):
            walk_strings(v, f"{path}[{i}]", out)
    elif isinstance(value, dict):
        for k, v in value.items():
            walk_strings(v, f"{path}.{k}", out)


def parse_ts(s):
    return datetime.strptime(s, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=timezone.utc)


# ---------------------------------------------------------------- load

files = {
    "entity_types.json": list, "entities.json": list, "relationships.json": list, "checks.json": list,
    "metrics.json": list, "events.json": list, "signals.json": list, "approvals.json": list,
    "executions.json": list, "activity.json": list, "audit.json": list, "knowledge.json": list,
    "sessions.json": list, "messages.json": dict, "plans.json": dict, "questions.json": dict,
    "session_activity.json": dict, "learning_timeline.json": list, "learning_trend.json": list,
    "patterns.json": list, "skills.json": list,
}
D = {name: load(name, kind) for name, kind in files.items()}
for name in sorted(os.listdir(DATA)):
    if name.endswith(".json") and name not in files:
        bad(f"{name}: not a known seed file")

# The size limit follows the fleet: at most 2 KiB a record on average (the demo takes about 0.5), and never less than
# 3 MB, so a record that balloons is caught whatever the fleet's size.
records = sum(len(v) if isinstance(v, list) else sum(len(x) if isinstance(x, list) else 1 for x in v.values())
              for v in D.values() if isinstance(v, (list, dict)))
limit = max(3 * 1024 * 1024, 2048 * records)
total = sum(os.path.getsize(os.path.join(DATA, n)) for n in files if os.path.exists(os.path.join(DATA, n)))
if total > limit:
    bad(f"data files take {total} bytes, over {limit} for {records} records")

# ---------------------------------------------------------------- ontology and entities

DOMAINS = {"network", "external", "compute", "physical", "software", "storage", "identity", "cognition"}
HEALTH = {"healthy", "degraded", "down", "stale", "unknown"}
types = D["entity_types.json"]
check_all("EntityType", types, "entity_types.json")
unique(types, "name", "entity_types.json")
domain_of = {t.get("name"): t.get("domain") for t in types if isinstance(t, dict)}
for n, d in domain_of.items():
    member(d, DOMAINS, f"entity_types.json {n}")
covers(domain_of.values(), DOMAINS, "entity_types.json domains")

entities = D["entities.json"]
check_all("Entity", entities, "entities.json")
unique(entities, "id", "entities.json")
unique(entities, "slug", "entities.json")
ents = [e for e in entities if isinstance(e, dict)]
by_slug = {e.get("slug"): e for e in ents}
by_id = {e.get("id"): e for e in ents}
for e in ents:
    where = f"entities.json {e.get('slug')}"
    if not SLUG.match(str(e.get("slug"))):
        bad(f"{where}: slug does not have the type:name form")
    elif e["slug"].split(":", 1)[0] != e.get("type"):
        bad(f"{where}: slug's type word differs from type {e.get('type')}")
    if e.get("type") not in domain_of:
        bad(f"{where}: type {e.get('type')} is not in entity_types.json")
    if "health" in e:
        member(e["health"], HEALTH, where)
    if is_ts(e.get("created_at")) and is_ts(e.get("updated_at")):
        if parse_ts(e["updated_at"]) < parse_ts(e["created_at"]) or parse_ts(e["updated_at"]) > REF:
            bad(f"{where}: updated_at before created_at or after the reference instant")
    if is_ts(e.get("last_check_at")) and parse_ts(e["last_check_at"]) > REF:
        bad(f"{where}: last_check_at in the future")
    if not UUID.match(str(e.get("id"))):
        bad(f"{where}: id is not a UUID")
    if e.get("type") == "task":
        a = e.get("attributes") or {}
        if not isinstance(a.get("title"), str):
            bad(f"{where}: task without attributes.title")
used_types = {e.get("type") for e in ents}
covers(used_types, {t for t in domain_of}, "entities.json types")
covers([e.get("health", "(none)") for e in ents], HEALTH | {"(none)"}, "entities.json health")
covers([e.get("state", "(none)") for e in ents], {"active", "(none)"}, "entities.json state")
covers(used_types, {"host", "lxc", "service", "check", "task", "execution", "document", "runbook", "investigation"},
       "entities.json types")
for slug in ("host:web-01", "service:nginx") if COVERAGE else ():
    if slug not in by_slug:
        bad(f"entities.json: {slug} is missing (the scripted chat uses it)")
if sum(1 for e in ents if e.get("type") == "lxc") < 3:
    bad("entities.json: fewer than three LXC containers")
for e in ents:
    if e.get("type") == "lxc":
        a = e.get("attributes") or {}
        if not isinstance(a.get("pve_id"), (int, str)) or not isinstance(a.get("lan_ip"), str):
            bad(f"entities.json {e['slug']}: lxc without pve_id and lan_ip")


def entity_ref(slug, where):
    if slug not in by_slug:
        bad(f"{where}: {slug} names no entity")


def entity_id_ref(i, where):
    if i not in by_id:
        bad(f"{where}: entity id {i} names no entity")


edges = D["relationships.json"]
check_all("Edge", edges, "relationships.json")
seen_edges = set()
for i, r in enumerate(edges):
    if not isinstance(r, dict):
        continue
    entity_ref(r.get("source"), f"relationships.json[{i}] source")
    entity_ref(r.get("target"), f"relationships.json[{i}] target")
    key = (r.get("source"), r.get("target"), r.get("type"))
    if key in seen_edges:
        bad(f"relationships.json[{i}]: duplicate edge {key}")
    seen_edges.add(key)
if COVERAGE and not any(r.get("type") == "runs_on" and r.get("source") == "service:nginx"
                       and r.get("target") == "host:web-01" for r in edges if isinstance(r, dict)):
    bad("relationships.json: service:nginx does not run on host:web-01")
linked = {r.get("source") for r in edges if isinstance(r, dict)} | {r.get("target") for r in edges if isinstance(r, dict)}
for e in ents:
    if e["slug"] not in linked and domain_of.get(e.get("type")) != "cognition":
        bad(f"entities.json {e['slug']}: has no relation at all")

# ---------------------------------------------------------------- checks, metrics, events

chk = D["checks.json"]
check_all("EntityCheck", chk, "checks.json")
unique(chk, "id", "checks.json")
for c in chk:
    if not isinstance(c, dict):
        continue
    where = f"checks.json {c.get('slug')}"
    entity_ref(c.get("target"), where + " target")
    e = by_slug.get(c.get("slug"))
    if e is None or e.get("type") != "check" or e.get("id") != c.get("id"):
        bad(f"{where}: no check entity with the same slug and id")
covers([c.get("enabled") for c in chk if isinstance(c, dict)], {True, False}, "checks.json enabled")
if COVERAGE and not any(c.get("target") == "service:nginx" for c in chk if isinstance(c, dict)):
    bad("checks.json: no check on service:nginx")

metrics = D["metrics.json"]
check_all("MetricSeries", metrics, "metrics.json")
per_entity = {}
zero_value = False
for i, m in enumerate(metrics):
    if not isinstance(m, dict) or not isinstance(m.get("samples"), list):
        continue
    where = f"metrics.json[{i}] {m.get('metric')}"
    entity_id_ref(m.get("entity_id"), where)
    names = per_entity.setdefault(m.get("entity_id"), set())
    if m.get("metric") in names:
        bad(f"{where}: metric repeated for one entity")
    names.add(m.get("metric"))
    last = None
    for j, s in enumerate(m["samples"]):
        if not check("MetricSample", s, f"{where} sample {j}"):
            continue
        t = parse_ts(s["ts"])
        if last is not None and t <= last:
            bad(f"{where} sample {j}: out of time order")
        last = t
        if s.get("value") == 0:
            zero_value = True
    if m["samples"]:
        span = parse_ts(m["samples"][-1]["ts"]) - parse_ts(m["samples"][0]["ts"])
        if span < timedelta(hours=23) or parse_ts(m["samples"][-1]["ts"]) != REF:
            bad(f"{where}: does not cover the 24 hours up to the reference instant")
if COVERAGE and not zero_value:
    bad("metrics.json: no sample with value 0")

events = D["events.json"]
check_all("EntityEvent", events, "events.json")
unique(events, "id", "events.json")
FAMILIES = ("signal.", "approval.", "execution.", "entity.", "relationship.", "plan.", "question.")
EXACT = {"health.changed", "goal.set", "task.status"}
for i, ev in enumerate(events):
    if not isinstance(ev, dict):
        continue
    entity_id_ref(ev.get("entity_id"), f"events.json[{i}]")
    t = str(ev.get("type"))
    if t not in EXACT and not t.startswith(FAMILIES):
        bad(f"events.json[{i}]: type {t} is outside the event vocabulary")
    if t == "health.changed":
        d = ev.get("data") or {}
        if not all(k in d for k in ("slug", "from", "to")):
            bad(f"events.json[{i}]: health.changed without slug, from and to")

# ---------------------------------------------------------------- signals, approvals, executions

SIG_STATES = {"raised", "acknowledged", "acting", "muted", "resolved", "failed"}
SEVERITIES = {"critical", "warning", "info"}
signals = D["signals.json"]
check_all("Signal", signals, "signals.json")
unique(signals, "id", "signals.json")
pairs = set()
for s in signals:
    if not isinstance(s, dict):
        continue
    where = f"signals.json {s.get('id')}"
    member(s.get("state"), SIG_STATES, where)
    member(s.get("severity"), SEVERITIES, where)
    pairs.add((s.get("state"), s.get("severity")))
    if "target" in s:
        entity_ref(s["target"], where)
        if by_slug.get(s["target"], {}).get("id") != s.get("entity_id"):
            bad(f"{where}: entity_id does not match target")
    elif "entity_id" in s:
        bad(f"{where}: entity_id without target")
    if ("mute_until" in s) != (s.get("state") == "muted"):
        bad(f"{where}: mute_until should be there exactly when muted")
covers(pairs, {(st, sv) for st in SIG_STATES for sv in SEVERITIES}, "signals.json state x severity")

EXEC_STATUSES = {"pending_approval", "approved", "running", "completed", "failed", "cancelled", "denied", "revoked"}
executions = D["executions.json"]
check_all("Execution", executions, "executions.json")
unique(executions, "id", "executions.json")
ex_by_id = {x.get("id"): x for x in executions if isinstance(x, dict)}
sessions = D["sessions.json"]
sess_ids = {s.get("id") for s in sessions if isinstance(s, dict)}
for x in ex_by_id.values():
    where = f"executions.json {x.get('id')}"
    if not UUID.match(str(x.get("id"))):
        bad(f"{where}: id is not a UUID")
    member(x.get("status"), EXEC_STATUSES, where)
    node = by_id.get(x.get("id"))
    if node is None or node.get("type") != "execution" or node.get("slug") != "execution:" + str(x.get("id")):
        bad(f"{where}: no execution entity with the same id")
    if "target" in x:
        entity_ref(x["target"], where)
        if by_slug.get(x["target"], {}).get("id") != x.get("target_id"):
            bad(f"{where}: target_id does not match target")
    if "session_id" in x and x["session_id"] not in sess_ids:
        bad(f"{where}: session_id names no session")
    if isinstance(x.get("result"), dict):
        for k, v in x["result"].items():
            if k not in ("output", "error") or not isinstance(v, str):
                bad(f"{where}: result.{k} should be output or error text")
covers([x.get("status") for x in ex_by_id.values()], EXEC_STATUSES, "executions.json status")
covers([x.get("risk_class") for x in ex_by_id.values()], {"destructive", "config_mutation"}, "executions.json risk")
order = [str(x.get("created_at")) for x in executions if isinstance(x, dict)]
if order != sorted(order, reverse=True):
    bad("executions.json: not newest first")

approvals = D["approvals.json"]
check_all("Approval", approvals, "approvals.json")
unique(approvals, "id", "approvals.json")
for a in approvals:
    if not isinstance(a, dict):
        continue
    where = f"approvals.json {a.get('id')}"
    x = ex_by_id.get(a.get("execution_id"))
    if x is None:
        bad(f"{where}: execution_id names no execution")
    elif x.get("approval_id") != a.get("id"):
        bad(f"{where}: its execution does not point back at it")
    elif (a.get("status") == "pending") != (x.get("status") == "pending_approval"):
        bad(f"{where}: pending approval and pending_approval execution disagree")
    if "session_id" in a and a["session_id"] not in sess_ids:
        bad(f"{where}: session_id names no session")
    if a.get("status") == "pending":
        if "decided_at" in a:
            bad(f"{where}: pending yet decided")
        if is_ts(a.get("expires_at")) and parse_ts(a["expires_at"]) <= REF:
            bad(f"{where}: pending but already expired")
statuses = [a.get("status") for a in approvals if isinstance(a, dict)]
covers(statuses, {"pending", "approved", "denied"}, "approvals.json status")
covers([a.get("risk_class") for a in approvals if isinstance(a, dict) and a.get("status") == "pending"],
       {"destructive", "config_mutation"}, "approvals.json pending risk")

for name, kind in (("activity.json", "ActivityItem"), ("audit.json", "AuditEntry")):
    check_all(kind, D[name], name)
    unique(D[name], "id", name)
    for i, r in enumerate(D[name]):
        if isinstance(r, dict):
            entity_id_ref(r.get("entity_id"), f"{name}[{i}]")
covers([a.get("success", "(none)") for a in D["activity.json"] if isinstance(a, dict)], {True, False, "(none)"},
       "activity.json success")

# ---------------------------------------------------------------- knowledge

know = D["knowledge.json"]
check_all("Knowledge", know, "knowledge.json")
unique(know, "slug", "knowledge.json")
for k in know:
    if not isinstance(k, dict):
        continue
    where = f"knowledge.json {k.get('slug')}"
    e = by_slug.get(k.get("slug"))
    if e is None or e.get("id") != k.get("id"):
        bad(f"{where}: no entity with the same slug and id")
    if k.get("agent_authored") != (k.get("source") == "velis-agent"):
        bad(f"{where}: agent_authored disagrees with source")
    for s in k.get("linked_entities") or []:
        entity_ref(s, where + " linked_entities")
for t in ("document", "runbook", "investigation"):
    for e in ents:
        if e.get("type") == t and not any(k.get("id") == e.get("id") for k in know if isinstance(k, dict)):
            bad(f"entities.json {e['slug']}: {t} without a knowledge record (its content)")
covers([k.get("kind") for k in know if isinstance(k, dict)], {"document", "runbook", "investigation"}, "knowledge kinds")
covers([k.get("source") for k in know if isinstance(k, dict)], {"velis-agent", "operator"}, "knowledge sources")
week = [k for k in know if isinstance(k, dict) and is_ts(k.get("updated_at"))
        and parse_ts(k["updated_at"]) > REF - timedelta(days=7)]
if COVERAGE and (not week or len(week) == len(know)):
    bad("knowledge.json: want some records from the last 7 days and some older")
if COVERAGE and not any(k.get("tags") == [] for k in know if isinstance(k, dict)):
    bad("knowledge.json: no record without tags")

# ---------------------------------------------------------------- sessions and what hangs off them

check_all("ChatSession", sessions, "sessions.json")
unique(sessions, "id", "sessions.json")


def bucket(s):
    st = s.get("status")
    if st == "awaiting_input":
        return "input"
    if st == "done":
        return "failed" if s.get("outcome") == "failure" else "done"
    if st == "failed":
        return "failed"
    return "running"


ss = [s for s in sessions if isinstance(s, dict)]
covers([bucket(s) for s in ss], {"running", "input", "done", "failed"}, "sessions.json buckets")
covers([s.get("status") for s in ss], {"planning", "executing", "awaiting_input", "done", "failed"}, "sessions.json status")
covers([s.get("outcome", "(none)") for s in ss], {"success", "partial", "failure", "(none)"}, "sessions.json outcome")
for s in ss if COVERAGE else ():
    if not UUID.match(str(s.get("id"))):
        bad(f"sessions.json {s.get('id')}: id is not a UUID")
tasks = {(e.get("attributes") or {}).get("session_id") for e in ents if e.get("type") == "task"}
for s in ss:
    if s.get("id") not in tasks:
        bad(f"sessions.json {s.get('id')}: no task entity")
for t in tasks - sess_ids:
    bad(f"entities.json: a task names session {t}, which does not exist")


def keyed(name):
    for sid in D[name]:
        if sid not in sess_ids:
            bad(f"{name}: key {sid} names no session")


for name in ("messages.json", "plans.json", "questions.json", "session_activity.json"):
    keyed(name)
for sid in sess_ids:
    if sid not in D["messages.json"]:
        bad(f"messages.json: session {sid} has no messages")
    if sid not in D["session_activity.json"]:
        bad(f"session_activity.json: session {sid} is missing")

TOOL_TYPES = {"tool_use", "tool_result"}
tool_names = set()
renderer_keys = set()
text_content = obj_content = False
for sid, msgs in D["messages.json"].items():
    if not isinstance(msgs, list):
        bad(f"messages.json {sid}: not an array")
        continue
    check_all("ChatMessage", msgs, f"messages.json {sid}")
    unique(msgs, "id", f"messages.json {sid}")
    for m in msgs:
        if not isinstance(m, dict):
            continue
        where = f"messages.json {m.get('id')}"
        member(m.get("role"), {"user", "assistant"}, where)
        c = m.get("content")
        text = c if isinstance(c, str) else (c or {}).get("text", "")
        if isinstance(c, str):
            text_content = True
        elif isinstance(c, dict):
            obj_content = True
            if set(c) - {"text", "tool_calls"}:
                bad(f"{where}: content has keys other than text and tool_calls")
            for j, tc in enumerate(c.get("tool_calls") or []):
                if not check("ToolCallRecord", tc, f"{where} tool call {j}"):
                    continue
                member(tc["type"], TOOL_TYPES, f"{where} tool call {j}")
                if "name" in tc:
                    tool_names.add(tc["name"])
                res = tc.get("result")
                if isinstance(res, dict) and "__renderer" in res:
                    renderer_keys.add(res["__renderer"])
                # serialised the way the console does before it looks for approval texts
                rtext = res if isinstance(res, str) else json.dumps(res, separators=(",", ":"), ensure_ascii=False) \
                    if res is not None else ""
                if "requires approval" in rtext:
                    found = APPROVAL_TEXT.search(rtext)
                    if not found or found.group(1).lower() not in ex_by_id:
                        bad(f"{where} tool call {j}: approval text without a known execution id")
                arg_strings = []
                walk_strings(tc.get("args"), "args", arg_strings)
                for _, sv in arg_strings:
                    for slug in SLUG_IN_TEXT.findall(sv):
                        if slug.rstrip(".,;)]") not in by_slug:
                            bad(f"{where} tool call {j}: argument mentions {slug}, which is no entity")
        for slug in SLUG_IN_TEXT.findall(text or ""):
            slug = slug.rstrip(".,;)]")
            if slug not in by_slug and not slug.startswith(("http:", "https:")):
                bad(f"{where}: text mentions {slug}, which is no entity")
if not (text_content and obj_content):
    bad("messages.json: want both plain-text and object contents")
covers(tool_names, {"get_entity", "get_health_summary", "list_lxcs", "list_entities", "search_knowledge",
                    "get_blast_radius", "get_change_history", "get_state_snapshot", "query_metrics"},
       "messages.json tool names")

PLAN_STATUSES = {"pending", "running", "done", "failed", "skipped", "blocked"}
all_steps = []
for sid, steps in D["plans.json"].items():
    if not isinstance(steps, list):
        bad(f"plans.json {sid}: not an array")
        continue
    check_all("PlanStep", steps, f"plans.json {sid}")
    unique(steps, "id", f"plans.json {sid}")
    seqs = [s.get("seq") for s in steps if isinstance(s, dict) and is_num(s.get("seq"))]
    if seqs != sorted(seqs):
        bad(f"plans.json {sid}: steps not in seq order")
    for s in steps:
        if not isinstance(s, dict):
            continue
        all_steps.append(s)
        member(s.get("status"), PLAN_STATUSES, f"plans.json {s.get('id')}")
        if "target_slug" in s:
            entity_ref(s["target_slug"], f"plans.json {s.get('id')}")
        if "execution_id" in s and s["execution_id"] not in ex_by_id:
            bad(f"plans.json {s.get('id')}: execution_id names no execution")
covers([s.get("status") for s in all_steps], PLAN_STATUSES, "plans.json status")

all_q = []
for sid, qs in D["questions.json"].items():
    if not isinstance(qs, list):
        bad(f"questions.json {sid}: not an array")
        continue
    check_all("Question", qs, f"questions.json {sid}")
    for q in qs:
        if not isinstance(q, dict):
            continue
        all_q.append(q)
        where = f"questions.json {q.get('id')}"
        member(q.get("status"), {"open", "answered"}, where)
        if ("answer" in q) != (q.get("status") == "answered"):
            bad(f"{where}: answer should be there exactly when answered")
        if isinstance(q.get("context"), dict):
            check("QuestionContext", q["context"], where + " context")
            for s in q["context"].get("entities") or []:
                entity_ref(s, where)
unique(all_q, "id", "questions.json")
covers([q.get("status") for q in all_q], {"open", "answered"}, "questions.json status")
open_q = [s for s in ss if s.get("status") == "awaiting_input"]
for s in open_q:
    if not any(q.get("status") == "open" for q in D["questions.json"].get(s["id"], [])):
        bad(f"sessions.json {s['id']}: awaiting input without an open question")

for sid, act in D["session_activity.json"].items():
    where = f"session_activity.json {sid}"
    if not check("SessionActivity", act, where):
        continue
    xs = [x for x in ex_by_id.values() if x.get("session_id") == sid]
    if act["total_executions"] != len(xs) or len(act["executions"]) != len(xs):
        bad(f"{where}: execution count differs from executions.json")
    if sum(act["by_status"].values()) != len(xs):
        bad(f"{where}: by_status does not add up")
    for s in act["entities_touched"]:
        entity_ref(s, where)

# ---------------------------------------------------------------- learning

check_all("CapabilityEntry", D["learning_timeline.json"], "learning_timeline.json")
unique(D["learning_timeline.json"], "verb", "learning_timeline.json")
for c in D["learning_timeline.json"]:
    if isinstance(c, dict) and ("first_success" in c) != (c.get("successes", 0) > 0):
        bad(f"learning_timeline.json {c.get('verb')}: first_success should be there exactly after a success")
trend = D["learning_trend.json"]
check_all("OutcomeDay", trend, "learning_trend.json")
days = [t.get("day") for t in trend if isinstance(t, dict)]
want = [(REF.date() - timedelta(days=d)).isoformat() for d in range(29, -1, -1)]
if days != want:
    bad("learning_trend.json: want the 30 days up to the reference date, oldest first")
check_all("Pattern", D["patterns.json"], "patterns.json")
unique(D["patterns.json"], "id", "patterns.json")
for p in D["patterns.json"]:
    if isinstance(p, dict) and p.get("applies_type") not in domain_of:
        bad(f"patterns.json {p.get('id')}: applies_type is no entity type")
check_all("Skill", D["skills.json"], "skills.json")
unique(D["skills.json"], "id", "skills.json")

# ---------------------------------------------------------------- optional fields and timestamps

for kind in ("Entity", "Signal", "Approval", "Execution", "MetricSample", "ActivityItem", "AuditEntry",
             "Knowledge", "ChatSession", "PlanStep", "Question", "QuestionContext", "CapabilityEntry", "Skill",
             "ToolCallRecord"):
    for key, (_, required) in SCHEMAS[kind].items():
        if required or not COVERAGE:
            continue
        if key not in seen_present.get(kind, set()):
            bad(f"{kind}.{key}: optional field never present")
        if key not in seen_absent.get(kind, set()):
            bad(f"{kind}.{key}: optional field never absent")

def newest_first(recs, key, what):
    order = [str(r.get(key)) for r in recs if isinstance(r, dict)]
    if order != sorted(order, reverse=True):
        bad(f"{what}: not newest first by {key}")


newest_first(events, "ts", "events.json")
newest_first(signals, "last_seen_at", "signals.json")
newest_first(D["activity.json"], "ts", "activity.json")
newest_first(D["audit.json"], "ts", "audit.json")
newest_first(know, "updated_at", "knowledge.json")
for sid, qs in D["questions.json"].items():
    if isinstance(qs, list):
        newest_first(qs, "created_at", f"questions.json {sid}")
pend = [a.get("status") == "pending" for a in approvals if isinstance(a, dict)]
if pend != sorted(pend, reverse=True):
    bad("approvals.json: pending approvals do not come first")

strings = []
for name, value in D.items():
    walk_strings(value, name, strings)
for path, s in strings:
    if TS.match(s):
        continue
    if path.startswith("learning_trend.json") and path.endswith(".day"):
        continue
    if TS_INSIDE.search(s):
        bad(f"{path}: a timestamp inside free text would not be shifted")
    elif DAY.match(s):
        bad(f"{path}: a bare date outside learning_trend.json")

if problems:
    for p in problems:
        print("FAIL", p)
    print(f"{len(problems)} problems in {DATA}")
    sys.exit(1)
counts = ", ".join(f"{n[:-5]} {len(v)}" for n, v in D.items())
print(f"ok: {total} bytes; {counts}")
