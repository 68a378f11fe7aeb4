"""The shared ground of every part: the reference instant, stable ids, and the entities and relations made so far."""

import json
import math
import os
import random
import uuid
from datetime import datetime, timedelta, timezone

REF = datetime(2026, 12, 1, 12, 0, 0, tzinfo=timezone.utc)
NS = uuid.UUID("5b7e2f0c-3c1d-4e8a-9f21-6a0d4c2e9b17")


def iso(dt):
    return dt.strftime("%Y-%m-%dT%H:%M:%SZ")


def ago(minutes=0, hours=0, days=0):
    return iso(REF - timedelta(minutes=minutes, hours=hours, days=days))


def ahead(minutes=0, hours=0, days=0):
    return iso(REF + timedelta(minutes=minutes, hours=hours, days=days))


def uid(key):
    return str(uuid.uuid5(NS, key))


# ---------------------------------------------------------------- ontology

ENTITY_TYPES = [
    ("host", "compute"), ("lxc", "compute"), ("vm", "compute"),
    ("ups", "physical"), ("disk", "physical"),
    ("router", "network"), ("switch", "network"), ("access-point", "network"), ("vlan", "network"),
    ("domain", "external"), ("uplink", "external"), ("certificate", "external"),
    ("service", "software"), ("database", "software"),
    ("nas", "storage"), ("pool", "storage"), ("dataset", "storage"), ("volume", "storage"),
    ("user", "identity"), ("group", "identity"), ("identity-provider", "identity"), ("ssh-key", "identity"),
    ("document", "cognition"), ("runbook", "cognition"), ("investigation", "cognition"), ("note", "cognition"),
    ("check", "cognition"), ("task", "cognition"), ("execution", "cognition"),
]

entities = []
by_slug = {}
edges = []


def put(record, **fields):
    """Adds the fields that have a value, in the order given; the record."""
    record.update((key, value) for key, value in fields.items() if value is not None)
    return record


def ent(slug, name, *, state="active", health=None, checked=None, created_days=120, created=None, updated=None,
        version=1, maintenance_until=None, attributes=None):
    etype = slug.split(":", 1)[0]
    e = {"id": uid(slug) if etype != "execution" else slug.split(":", 1)[1], "slug": slug, "type": etype, "name": name}
    put(e, state=state, health=health, last_check_at=checked, version=version,
        created_at=created or ago(days=created_days), updated_at=updated or ago(hours=3 + (len(entities) * 7) % 40),
        maintenance_until=maintenance_until, attributes=attributes)
    assert slug not in by_slug, slug
    entities.append(e)
    by_slug[slug] = e
    return e


def rel(source, rtype, target):
    edges.append({"source": source, "target": target, "type": rtype})


def eid(slug):
    return by_slug[slug]["id"]
