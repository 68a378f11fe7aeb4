import type { EntityFilter } from '../../data/api/inventory';
import type { EntityType } from '../../data/records';

export type LayerId = 'fleet' | 'network' | 'services' | 'storage' | 'identity' | 'knowledge';

export const layers: ReadonlyArray<{ id: LayerId; label: string }> = [
  { id: 'fleet', label: 'Fleet' },
  { id: 'network', label: 'Network' },
  { id: 'services', label: 'Services' },
  { id: 'storage', label: 'Storage' },
  { id: 'identity', label: 'Identity' },
  { id: 'knowledge', label: 'Knowledge' },
];

// Ontology domains in the order their layer's table lists them.
const domainLayers: ReadonlyArray<[string, LayerId]> = [
  ['network', 'network'],
  ['external', 'network'],
  ['compute', 'fleet'],
  ['physical', 'fleet'],
  ['software', 'services'],
  ['storage', 'storage'],
  ['identity', 'identity'],
];

const knowledgeTypes = ['document', 'investigation', 'runbook'] as const;

// The three knowledge types have a layer of their own whatever their domain; "cognition" and
// unknown domains belong to none.
export function layerFor(type: string, domain: string): LayerId | null {
  if ((knowledgeTypes as readonly string[]).includes(type)) return 'knowledge';
  return domainLayers.find(([d]) => d === domain)?.[1] ?? null;
}

export function layerQueries(layer: LayerId): EntityFilter[] {
  if (layer === 'knowledge') return knowledgeTypes.map((type) => ({ type }));
  return domainLayers.filter(([, l]) => l === layer).map(([domain]) => ({ domain }));
}

export type TypeLayers = ReadonlyMap<string, LayerId | null>;

export function typeLayersOf(ontology: readonly EntityType[]): TypeLayers {
  const map = new Map<string, LayerId | null>();
  for (const entry of ontology)
    if (entry && typeof entry.name === 'string')
      map.set(entry.name, layerFor(entry.name, String(entry.domain ?? '')));
  return map;
}

// A type the ontology does not know (or that has not arrived yet) is in every layer.
export function inLayer(typeLayers: TypeLayers, type: string, layer: LayerId): boolean {
  return typeLayers.has(type) ? typeLayers.get(type) === layer : true;
}
