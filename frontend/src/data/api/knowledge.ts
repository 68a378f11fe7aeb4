import type {
  CapabilityEntry,
  KnowledgeContent,
  KnowledgeDigest,
  LinkedKnowledgeItem,
  OutcomeDay,
  Pattern,
  SearchKnowledgeItem,
  Skill,
} from '../records';
import type { Outcome } from '../outcome';
import { listOperation, loadRecord, recordOperation, segment, withQuery, type Operation } from './client';

export function emptyDigest(): KnowledgeDigest {
  return { stats: { total: 0, by_kind: {}, agent_authored: 0, last_7d: 0 }, items: [] };
}

const recentPath = (source?: string) => withQuery('/api/v1/knowledge/recent', [['source', source || undefined]]);
const recentRecord = recordOperation<KnowledgeDigest, [string?]>(recentPath);

// A refusal gives the empty digest rather than nothing.
export const fetchRecentKnowledge: Operation<[string?], KnowledgeDigest, KnowledgeDigest> = Object.assign(
  async (source?: string) => (await recentRecord(source)) ?? emptyDigest(),
  { outcome: (source?: string): Promise<Outcome<KnowledgeDigest>> => loadRecord(recentPath(source)) },
);

export const searchKnowledge = listOperation<SearchKnowledgeItem, [string]>((query) => ({
  path: withQuery('/api/v1/knowledge/search', [
    ['q', query],
    ['limit', 50],
  ]),
  key: 'items',
  limit: 50,
}));

export const fetchEntityKnowledge = listOperation<LinkedKnowledgeItem, [string]>((entityId) => ({
  path: `/api/v1/knowledge/${segment(entityId)}`,
  key: 'items',
}));

export const fetchKnowledgeContent = recordOperation<KnowledgeContent, [string]>(
  (entityId) => `/api/v1/knowledge/content/${segment(entityId)}`,
);

export const fetchLearningTimeline = listOperation<CapabilityEntry>(() => ({
  path: '/api/v1/learning/timeline',
  key: 'items',
}));

export const fetchLearningTrend = listOperation<OutcomeDay>(() => ({ path: '/api/v1/learning/trend', key: 'items' }));

export const fetchPatterns = listOperation<Pattern>(() => ({ path: '/api/v1/patterns', key: 'items' }));

export const fetchSkills = listOperation<Skill>(() => ({ path: '/api/v1/skills', key: 'items' }));
