import { healthColor } from '../../ui/fleet/health';
import {
  edgeStyle,
  neighbourhood,
  nodeOpacity,
  searchMatches,
  showsLabel,
  type Emphasis,
  type Visibility,
} from './emphasis';
import { relationColor, type GraphLink, type GraphNode } from './model';
import type { Scene } from './painter';

export interface SceneInputs {
  nodes: readonly GraphNode[];
  links: readonly GraphLink[];
  health: Readonly<Record<string, string>>;
  visibility: Visibility;
  relColors: Record<string, string>;
  // The node under the pointer or keyboard focus, and the selected one.
  hoveredId: string | null;
  selectedSlug: string | null;
  search: string;
}

export function emphasisOf(inputs: SceneInputs): Emphasis {
  const focus =
    (inputs.hoveredId !== null ? inputs.nodes.find((node) => node.id === inputs.hoveredId) : undefined) ??
    (inputs.selectedSlug !== null
      ? inputs.nodes.find((node) => node.slug === inputs.selectedSlug)
      : undefined) ??
    null;
  return {
    focus,
    focusSet: neighbourhood(focus, inputs.links),
    searchSet: searchMatches(inputs.nodes, inputs.search),
  };
}

export function healthFill(health: Readonly<Record<string, string>>, id: string): string {
  return healthColor(Object.hasOwn(health, id) ? health[id] : null);
}

// What each drawn node and edge looks like; the painter only adds positions.
export function buildScene(inputs: SceneInputs, emphasis: Emphasis = emphasisOf(inputs)): Scene {
  const { visibility } = inputs;
  const nodes = [];
  for (const node of inputs.nodes) {
    if (!visibility.visible.has(node) || node.x === undefined || node.y === undefined) continue;
    const opacity = nodeOpacity(node, visibility, emphasis);
    const highlighted = node.id === inputs.hoveredId || node.slug === inputs.selectedSlug;
    const inSearch = emphasis.searchSet?.has(node) ?? false;
    nodes.push({
      node,
      fill: healthFill(inputs.health, node.id),
      opacity,
      highlighted,
      inSearch,
      alwaysLabelled: showsLabel(0, highlighted, inSearch, opacity, emphasis),
    });
  }
  const edges = visibility.edges
    .filter((link) => link.source.x !== undefined && link.target.x !== undefined)
    .map((link) => ({
      link,
      color: relationColor(inputs.relColors, link.type),
      ...edgeStyle(link, emphasis),
    }));
  return { nodes, edges };
}
