// A made-up fleet of 5,000 entities over 40 types (125 of each, under the entity list's 200 a
// type), for halvo-sim's --data: slugs and names that look like a large home lab's.
const TYPES = [
  ['host', 'compute'], ['lxc', 'compute'], ['vm', 'compute'], ['container', 'compute'],
  ['process', 'compute'], ['cron', 'compute'], ['service', 'software'], ['package', 'software'],
  ['database', 'software'], ['queue', 'software'], ['endpoint', 'software'], ['dashboard', 'software'],
  ['check', 'software'], ['alert-rule', 'software'], ['job', 'software'], ['disk', 'physical'],
  ['ups', 'physical'], ['camera', 'physical'], ['sensor', 'physical'], ['printer', 'physical'],
  ['pool', 'storage'], ['dataset', 'storage'], ['volume', 'storage'], ['bucket', 'storage'],
  ['backup', 'storage'], ['switch', 'network'], ['router', 'network'], ['access-point', 'network'],
  ['vlan', 'network'], ['port', 'network'], ['network', 'network'], ['dns-record', 'network'],
  ['domain', 'external'], ['certificate', 'external'], ['user', 'identity'], ['group', 'identity'],
  ['key', 'identity'], ['runbook', 'cognition'], ['document', 'cognition'], ['investigation', 'cognition'],
] as const;

const WORDS = [
  'web', 'db', 'media', 'build', 'edge', 'core', 'lab', 'nas', 'mon', 'proxy', 'mail', 'git',
  'wiki', 'vault', 'home', 'cam', 'auth', 'cache', 'log', 'metrics', 'backup', 'stage', 'prod', 'dev',
];
const HEALTH = ['healthy', 'healthy', 'healthy', 'degraded', 'down', 'unknown'];
export const PER_TYPE = 125;

function uuid(n: number): string {
  const hex = n.toString(16).padStart(12, '0');
  return `00000000-0000-4000-8000-${hex}`;
}

export function bigFleet() {
  const entities = [];
  let n = 0;
  for (const [type] of TYPES)
    for (let i = 0; i < PER_TYPE; i++) {
      const word = WORDS[(i * 7 + type.length) % WORDS.length]!;
      const number = String((i % 60) + 1).padStart(2, '0');
      const site = `hv-${String((i % 9) + 1).padStart(2, '0')}`;
      const name = `${word}-${number}`;
      entities.push({
        id: uuid(++n),
        slug: `${type}:${name}.${site}`,
        type,
        name: `${word[0]!.toUpperCase()}${word.slice(1)} ${number} on ${site}`,
        state: 'active',
        health: HEALTH[n % HEALTH.length],
        version: 1,
      });
    }
  return {
    entity_types: TYPES.map(([name, domain]) => ({ name, domain })),
    entities,
  };
}
