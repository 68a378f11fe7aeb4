#!/usr/bin/env python3
"""Writes the demo fleet's seed files into sim/data/.

Deterministic: the same script always writes the same bytes. Times are relative to REF;
the server moves them to its own clock at load (see ../README.md). The records are made by
the modules of demo/, in the order imported here.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from demo.common import *  # noqa: E402,F401,F403
from demo.fleet import *  # noqa: E402,F401,F403
from demo.checks import *  # noqa: E402,F401,F403
from demo.knowledge import *  # noqa: E402,F401,F403
from demo.operations import *  # noqa: E402,F401,F403
from demo.sessions import *  # noqa: E402,F401,F403
from demo.conversations import *  # noqa: E402,F401,F403
from demo.plans import *  # noqa: E402,F401,F403
from demo.signals import *  # noqa: E402,F401,F403
from demo.history import *  # noqa: E402,F401,F403
from demo.metrics import *  # noqa: E402,F401,F403
from demo.learning import *  # noqa: E402,F401,F403

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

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
