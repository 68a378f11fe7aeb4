"""What Velis has learned: the capability timeline, the outcome trend, patterns and skills."""

import random
from datetime import timedelta

from demo.common import *  # noqa: F401,F403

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
