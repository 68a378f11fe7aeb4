// The second bundle, loaded after the first frame: the nine tool-result cards register here, in
// the order they are asked (the first whose test accepts a call draws it).
import type { Component } from 'svelte';
import type { ToolCall } from '../../data/chat';
import ActivityLogCard from './ActivityLogCard.svelte';
import BlastRadiusCard from './BlastRadiusCard.svelte';
import EntityCard from './EntityCard.svelte';
import EntityTableCard from './EntityTableCard.svelte';
import FleetSnapshotCard from './FleetSnapshotCard.svelte';
import HealthSummaryCard from './HealthSummaryCard.svelte';
import KnowledgeResultsCard from './KnowledgeResultsCard.svelte';
import * as kinds from './kinds';
import LxcListCard from './LxcListCard.svelte';
import MetricsCard from './MetricsCard.svelte';
import { registerRenderer } from './registry';

type Card = Component<{ call: ToolCall }>;

const components = new Map<kinds.CardKind, Card>([
  [kinds.entityCard, EntityCard],
  [kinds.healthSummary, HealthSummaryCard],
  [kinds.lxcList, LxcListCard],
  [kinds.entityTable, EntityTableCard],
  [kinds.knowledgeResults, KnowledgeResultsCard],
  [kinds.blastRadius, BlastRadiusCard],
  [kinds.activityLog, ActivityLogCard],
  [kinds.fleetSnapshot, FleetSnapshotCard],
  [kinds.metrics, MetricsCard],
]);

export const cards = kinds.cardOrder.map((kind) => ({
  kind,
  match: (call: ToolCall) => kinds.matches(kind, call),
  component: components.get(kind)!,
}));

// A module runs once per page, so the registry is filled once.
for (const card of cards) registerRenderer({ match: card.match, component: card.component });
