// The JSON records the Halvo server sends. Keys are the server's own; an optional field may be
// missing or null, and the readers below treat both alike.

export type Timestamp = string;
export type Maybe<T> = T | null | undefined;

export type HealthValue = 'healthy' | 'degraded' | 'down' | 'stale' | 'unknown';

export interface Summary {
  entities_by_type?: Record<string, number> | null;
  health?: {
    healthy?: number | null;
    degraded?: number | null;
    down?: number | null;
    unknown?: number | null;
  } | null;
  signals_by_severity?: Record<string, number> | null;
  approvals_pending?: number | null;
}

export interface TaskAttributes {
  title?: string | null;
  outcome?: string | null;
  [key: string]: unknown;
}

export interface Entity {
  id: string;
  slug: string;
  type: string;
  name: string;
  state?: string | null;
  health?: HealthValue | string | null;
  last_check_at?: Timestamp | null;
  version?: number;
  created_at?: Timestamp;
  updated_at?: Timestamp;
  maintenance_until?: Timestamp | null;
  attributes?: (TaskAttributes & Record<string, unknown>) | null;
}

export type EntityDomain =
  'network' | 'external' | 'compute' | 'physical' | 'software' | 'storage' | 'identity' | 'cognition';

export interface EntityType {
  name: string;
  domain: EntityDomain | string;
}

export interface GraphEdge {
  source: string;
  target: string;
  type: string;
}

export interface GraphView {
  nodes: Entity[];
  edges: GraphEdge[];
  health?: Record<string, HealthValue | string> | null;
  truncated?: boolean | null;
}

export interface EntityCheck {
  id: string;
  slug: string;
  kind: string;
  interval_s: number;
  enabled: boolean;
  version: number;
}

export interface MetricSample {
  ts: Timestamp;
  value?: number | null;
  avg?: number | null;
}

export interface MetricSeries {
  metric: string;
  rollup: string;
  samples: MetricSample[];
}

export interface EntityEvent {
  id: string;
  ts: Timestamp;
  type: string;
}

export type SignalSeverity = 'critical' | 'warning' | 'info';
export type SignalState = 'raised' | 'acknowledged' | 'acting' | 'muted' | 'resolved' | 'failed';

export interface Signal {
  id: string;
  target?: string | null;
  kind: string;
  severity: SignalSeverity | string;
  state: SignalState | string;
  occurrence_count: number;
  last_seen_at: Timestamp;
  // When a muted signal is raised again.
  mute_until?: Timestamp | null;
}

export interface Approval {
  id: string;
  subject?: string | null;
  action: string;
  risk_class: string;
  status: string;
  expires_at: Timestamp;
  decided_at?: Timestamp | null;
}

export type ExecutionStatus =
  'pending_approval' | 'approved' | 'running' | 'completed' | 'failed' | 'cancelled' | 'denied' | 'revoked';

export interface Execution {
  id: string;
  target?: string | null;
  verb: string;
  summary?: string | null;
  error?: string | null;
  risk_class: string;
  status: ExecutionStatus | string;
  duration_ms?: number | null;
  created_at: Timestamp;
  result?: { output?: string | null; error?: string | null } | null;
}

export interface BlastRadiusItem {
  depth: number;
  entity: Entity;
}

export interface SessionActivity {
  total_executions: number;
  by_status: Record<string, number>;
  entities_touched: string[];
  executions: Array<Pick<Execution, 'target' | 'verb' | 'summary' | 'status'>>;
  knowledge_created: string[];
}

export interface ActivityItem {
  id: string;
  ts: Timestamp;
  activity_type: string;
  success?: boolean | null;
  agent_id: string;
  tool_name?: string | null;
}

export interface AuditEntry {
  id: string;
  ts: Timestamp;
  actor_type: string;
  actor_id?: string | null;
  action: string;
}

// Knowledge items come in three shapes, one per endpoint.
export interface RecentKnowledgeItem {
  slug: string;
  title: string;
  kind: string;
  agent_authored: boolean;
  tags: string[];
  updated_at: Timestamp;
}

export interface SearchKnowledgeItem {
  slug: string;
  title: string;
  type: string;
  snippet?: string | null;
  linked_entities?: string[] | null;
}

export interface LinkedKnowledgeItem {
  id: string;
  type: string;
  title: string;
}

export type KnowledgeItem = RecentKnowledgeItem | SearchKnowledgeItem | LinkedKnowledgeItem;

export interface KnowledgeStats {
  total: number;
  by_kind: Record<string, number>;
  agent_authored: number;
  last_7d: number;
}

export interface KnowledgeDigest {
  stats: KnowledgeStats;
  items: RecentKnowledgeItem[];
}

export interface KnowledgeContent {
  content: string;
  [key: string]: unknown;
}

export interface CapabilityEntry {
  verb: string;
  successes: number;
  total: number;
  first_success?: Timestamp | null;
}

export interface OutcomeDay {
  day: string;
  successes: number;
  failures: number;
}

export interface Pattern {
  id: string;
  pattern: string;
  applies_type: string;
  action: string;
  confidence: number;
}

export interface Skill {
  id: string;
  name: string;
  status: string;
  success_rate?: number | null;
}

export interface ChatSession {
  id: string;
  title?: string | null;
  goal?: string | null;
  status: string;
  outcome?: string | null;
  summary?: string | null;
  last_active_at?: Timestamp | null;
}

// One stored tool-call record; records sharing an id describe one call.
export interface StoredToolCall {
  id?: string | null;
  type?: string | null;
  name?: string | null;
  args?: Record<string, unknown> | null;
  result?: unknown;
  error?: string | null;
  [key: string]: unknown;
}

export interface ChatMessage {
  id: string;
  role: 'user' | 'assistant' | string;
  content: string | { text?: string | null; tool_calls?: StoredToolCall[] | null } | null;
}

export type PlanStepStatus = 'pending' | 'running' | 'done' | 'failed' | 'skipped' | 'blocked';

export interface PlanStep {
  id: string;
  seq: number;
  title: string;
  detail?: string | null;
  status: PlanStepStatus | string;
  target_slug?: string | null;
  execution_id?: string | null;
}

export interface Question {
  id: string;
  prompt: string;
  context?: { why?: string | null; options?: string[] | null; entities?: string[] | null } | null;
  status: 'open' | 'answered' | string;
  answer?: string | null;
  created_at: Timestamp;
}

// Readers for the fields where "missing" and "null" must mean the same.

export function count(value: Maybe<number>): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

// A missing health means "not monitored", which is not the same as "unknown".
export function isMonitored(entity: Pick<Entity, 'health'>): boolean {
  return entity.health != null;
}

// Zero is a value; only a missing value falls back to the average.
export function sampleValue(sample: MetricSample): number | null {
  if (sample.value != null) return sample.value;
  if (sample.avg != null) return sample.avg;
  return null;
}

export function kindCount(stats: Maybe<Pick<KnowledgeStats, 'by_kind'>>, kind: string): number {
  return count(stats?.by_kind?.[kind]);
}

export function messageText(message: ChatMessage): string {
  const content = message.content;
  if (typeof content === 'string') return content;
  if (content && typeof content === 'object' && typeof content.text === 'string') return content.text;
  return '';
}

export function messageToolCalls(message: ChatMessage): StoredToolCall[] {
  const content = message.content;
  if (content && typeof content === 'object' && Array.isArray(content.tool_calls)) return content.tool_calls;
  return [];
}

export function signalTotal(summary: Maybe<Summary>): number {
  let total = 0;
  for (const value of Object.values(summary?.signals_by_severity ?? {})) total += count(value);
  return total;
}
