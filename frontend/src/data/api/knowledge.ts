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
import { getList, getRecord, segment, withQuery } from './client';

export function emptyDigest(): KnowledgeDigest {
  return { stats: { total: 0, by_kind: {}, agent_authored: 0, last_7d: 0 }, items: [] };
}

export async function fetchRecentKnowledge(source?: string): Promise<KnowledgeDigest> {
  const digest = await getRecord<KnowledgeDigest>(
    withQuery('/api/v1/knowledge/recent', [['source', source || undefined]]),
  );
  return digest ?? emptyDigest();
}

export function searchKnowledge(query: string): Promise<SearchKnowledgeItem[]> {
  return getList(
    withQuery('/api/v1/knowledge/search', [
      ['q', query],
      ['limit', 50],
    ]),
    'items',
  );
}

export function fetchEntityKnowledge(entityId: string): Promise<LinkedKnowledgeItem[]> {
  return getList(`/api/v1/knowledge/${segment(entityId)}`, 'items');
}

export function fetchKnowledgeContent(entityId: string): Promise<KnowledgeContent | null> {
  return getRecord(`/api/v1/knowledge/content/${segment(entityId)}`);
}

export function fetchLearningTimeline(): Promise<CapabilityEntry[]> {
  return getList('/api/v1/learning/timeline', 'items');
}

export function fetchLearningTrend(): Promise<OutcomeDay[]> {
  return getList('/api/v1/learning/trend', 'items');
}

export function fetchPatterns(): Promise<Pattern[]> {
  return getList('/api/v1/patterns', 'items');
}

export function fetchSkills(): Promise<Skill[]> {
  return getList('/api/v1/skills', 'items');
}
