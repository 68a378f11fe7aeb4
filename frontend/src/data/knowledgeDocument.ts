import { fetchEntity } from './api/inventory';
import { fetchKnowledgeContent } from './api/knowledge';
import { succeeded, type Outcome } from './outcome';
import type { Entity } from './records';

// A knowledge item as a document: lists name it by slug, and its text is kept by the id of the
// entity the slug names, so it takes two requests.
export interface KnowledgeDocument {
  entity: Entity;
  // Markdown.
  content: string;
}

export async function loadKnowledgeDocument(slug: string): Promise<Outcome<KnowledgeDocument>> {
  const entity = await fetchEntity.outcome(slug);
  if (!entity.ok) return entity;
  const content = await fetchKnowledgeContent.outcome(entity.value.id);
  if (!content.ok) return content;
  const text = content.value.content;
  return succeeded({ entity: entity.value, content: typeof text === 'string' ? text : '' });
}
