import type { GraphLink, GraphNode } from './model';

// What is drawn and how strongly, from the filters, the focus and the search. Computed when one of
// them changes, never per frame.

export interface Filters {
  // Whether a node type belongs to the explorer's current layer.
  inLayer: (type: string) => boolean;
  activeNodeTypes: ReadonlySet<string>;
  activeRelTypes: ReadonlySet<string>;
  // With a root, the neighbours of the shown nodes are drawn too, dimmed.
  rooted: boolean;
}

export interface Visibility {
  active: Set<GraphNode>;
  visible: Set<GraphNode>;
  edges: GraphLink[];
}

export function computeVisibility(
  nodes: readonly GraphNode[],
  links: readonly GraphLink[],
  filters: Filters,
): Visibility {
  const active = new Set<GraphNode>();
  for (const node of nodes)
    if (filters.inLayer(node.type) && filters.activeNodeTypes.has(node.type)) active.add(node);
  const visible = new Set(active);
  if (filters.rooted) {
    for (const link of links) {
      if (!filters.activeRelTypes.has(link.type)) continue;
      const sourceIn = active.has(link.source);
      if (sourceIn !== active.has(link.target)) visible.add(sourceIn ? link.target : link.source);
    }
  }
  const edges = links.filter(
    (link) => filters.activeRelTypes.has(link.type) && visible.has(link.source) && visible.has(link.target),
  );
  return { active, visible, edges };
}

// The lower-cased words of every node, made once per answer so that a key typed in the search
// costs one pass of substring tests and nothing else.
export interface SearchIndex {
  nodes: readonly GraphNode[];
  texts: string[];
}

const indexes = new WeakMap<readonly GraphNode[], SearchIndex>();

export function searchIndex(nodes: readonly GraphNode[]): SearchIndex {
  let index = indexes.get(nodes);
  if (!index) {
    // Slug and name apart, so a match never spans the two.
    index = {
      nodes,
      texts: nodes.map((node) => `${node.slug.toLowerCase()}\u0000${node.name.toLowerCase()}`),
    };
    indexes.set(nodes, index);
  }
  return index;
}

export function searchMatches(nodes: readonly GraphNode[], search: string): Set<GraphNode> | null {
  const q = search.trim().toLowerCase();
  if (!q) return null;
  const { texts } = searchIndex(nodes);
  const matches = new Set<GraphNode>();
  for (let i = 0; i < texts.length; i++) if (texts[i]!.includes(q)) matches.add(nodes[i]!);
  return matches;
}

// The focus node and everything joined to it by any edge, whatever the filters.
export function neighbourhood(focus: GraphNode | null, links: readonly GraphLink[]): Set<GraphNode> | null {
  if (!focus) return null;
  const set = new Set<GraphNode>([focus]);
  for (const link of links) {
    if (link.source === focus) set.add(link.target);
    else if (link.target === focus) set.add(link.source);
  }
  return set;
}

export interface Emphasis {
  focus: GraphNode | null;
  focusSet: Set<GraphNode> | null;
  searchSet: Set<GraphNode> | null;
}

export function nodeOpacity(node: GraphNode, visibility: Visibility, emphasis: Emphasis): number {
  const base = visibility.active.has(node) ? 1 : 0.4;
  if (emphasis.searchSet) return emphasis.searchSet.has(node) ? base : 0.1;
  if (emphasis.focusSet) return emphasis.focusSet.has(node) ? 1 : Math.min(base, 0.15);
  return base;
}

export interface EdgeStyle {
  opacity: number;
  width: number;
  emphasized: boolean;
}

const emphasizedEdge: EdgeStyle = { opacity: 0.95, width: 2, emphasized: true };
const dimmedEdge: EdgeStyle = { opacity: 0.08, width: 1.2, emphasized: false };
const plainEdge: EdgeStyle = { opacity: 0.45, width: 1.2, emphasized: false };

export function edgeStyle(link: GraphLink, emphasis: Emphasis): EdgeStyle {
  const focus = emphasis.focus;
  if (focus && (link.source === focus || link.target === focus)) return emphasizedEdge;
  return focus || emphasis.searchSet ? dimmedEdge : plainEdge;
}

export function showsLabel(
  k: number,
  highlighted: boolean,
  inSearch: boolean,
  opacity: number,
  emphasis: Emphasis,
): boolean {
  return k >= 0.8 || highlighted || inSearch || (opacity === 1 && emphasis.focusSet !== null);
}
