// The demo fleet with generated entities added until it has `total` of them: containers, services
// and checks hung under the existing hosts and under each other, so the graph stays connected and
// its degrees vary as a real fleet's do. Deterministic for a given total.
import { copyFileSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

interface Entity {
  id: string;
  slug: string;
  type: string;
  [key: string]: unknown;
}

function random(seed: number): () => number {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function uuid(n: number): string {
  const hex = n.toString(16).padStart(12, '0');
  return `b3e1c0de-0000-4000-8000-${hex}`;
}

export function writeFleet(seedDir: string, outDir: string, total: number): number {
  mkdirSync(outDir, { recursive: true });
  for (const file of readdirSync(seedDir))
    if (file.endsWith('.json')) copyFileSync(path.join(seedDir, file), path.join(outDir, file));
  const entities: Entity[] = JSON.parse(readFileSync(path.join(seedDir, 'entities.json'), 'utf8'));
  const edges: Array<{ source: string; target: string; type: string }> = JSON.parse(
    readFileSync(path.join(seedDir, 'relationships.json'), 'utf8'),
  );
  const rand = random(600);
  const pick = <T>(list: T[]) => list[Math.floor(rand() * list.length)]!;
  const hosts = entities.filter((e) => e.type === 'host').map((e) => e.slug);
  const parents = [...hosts];
  const healths = ['healthy', 'healthy', 'healthy', 'healthy', 'degraded', 'down', 'unknown'];
  for (let i = 0; entities.length < total; i++) {
    const type = ['lxc', 'service', 'check'][i % 3]!;
    const slug = `${type}:bench-${i}`;
    const parent = pick(type === 'lxc' ? hosts : parents);
    entities.push({
      id: uuid(i),
      slug,
      type,
      name: `bench ${type} ${i}`,
      state: 'active',
      health: pick(healths),
      last_check_at: '2026-12-01T11:58:00Z',
      version: 1,
      created_at: '2026-11-01T12:00:00Z',
      updated_at: '2026-12-01T11:00:00Z',
    });
    edges.push({
      source: slug,
      target: parent,
      type: type === 'check' ? 'monitors' : 'runs_on',
    });
    // A third of them also depend on something else already there.
    if (rand() < 0.33) edges.push({ source: slug, target: pick(parents), type: 'depends_on' });
    if (type !== 'check') parents.push(slug);
  }
  writeFileSync(path.join(outDir, 'entities.json'), JSON.stringify(entities));
  writeFileSync(path.join(outDir, 'relationships.json'), JSON.stringify(edges));
  return entities.length;
}
