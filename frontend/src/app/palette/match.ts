// Loose matching for the palette: every typed letter must appear in order, and a match scores higher
// the more its letters sit together and at the starts of words. Texts are prepared once (lower case
// and a mask of the characters they hold), so a keystroke over thousands of them stays cheap.

export interface Prepared {
  readonly lower: string;
  // One bit per character class (letters, digits, a catch-all), to reject most texts at once.
  readonly mask: number;
}

export interface Query {
  readonly tokens: readonly Prepared[];
}

const BOUNDARY = new Set([' ', ':', '-', '_', '.', '/', '@', '(', '[']);

function maskOf(lower: string): number {
  let mask = 0;
  for (let i = 0; i < lower.length; i++) mask |= bitOf(lower.charCodeAt(i));
  return mask;
}

function bitOf(code: number): number {
  if (code >= 97 && code <= 122) return 1 << (code - 97);
  if (code >= 48 && code <= 57) return 1 << 26;
  return 1 << 27;
}

export function prepare(text: string): Prepared {
  const lower = text.toLowerCase();
  return { lower, mask: maskOf(lower) };
}

// Words typed apart must each match; an empty query matches nothing (the palette then shows its
// defaults).
export function prepareQuery(text: string): Query {
  return { tokens: text.trim().split(/\s+/).filter(Boolean).map(prepare) };
}

export function isEmpty(query: Query): boolean {
  return query.tokens.length === 0;
}

const MATCH = 16;
const AT_BOUNDARY = 10;
const AT_START = 6;
const CONSECUTIVE = 6;
const GAP = 1;
const GAP_CAP = 12;
// Breaks ties only: of two texts matched alike, the shorter one is the closer match.
const LENGTH = 0.005;

function atBoundary(text: string, index: number): boolean {
  return index === 0 || BOUNDARY.has(text[index - 1]!);
}

// Scores the letters of `token` found from `start` on, taking each as early as it comes.
function scoreFrom(token: string, text: string, start: number, end: number): number {
  let score = 0;
  let previous = -2;
  let t = 0;
  for (let i = start; i <= end && t < token.length; i++) {
    if (text[i] !== token[t]) continue;
    score += MATCH;
    if (atBoundary(text, i)) score += AT_BOUNDARY;
    if (i === previous + 1) score += CONSECUTIVE;
    else if (previous >= 0) score -= Math.min(GAP_CAP, (i - previous - 1) * GAP);
    previous = i;
    t += 1;
  }
  if (start === 0) score += AT_START;
  else score -= Math.min(GAP_CAP, start) / 4;
  return score - Math.min(text.length, 200) * LENGTH;
}

// The score of one token in one text, or -1 when its letters are not all there in order.
export function scoreToken(token: Prepared, text: Prepared): number {
  const q = token.lower;
  const s = text.lower;
  if ((token.mask & text.mask) !== token.mask || q.length > s.length) return -1;

  // Typed as it stands: the best place is the first one at the start of a word.
  let at = s.indexOf(q);
  if (at >= 0) {
    let best = at;
    while (at >= 0 && !atBoundary(s, at)) at = s.indexOf(q, at + 1);
    if (at >= 0) best = at;
    return scoreFrom(q, s, best, best + q.length - 1) + (q.length === s.length ? AT_START : 0);
  }

  // Scattered: the first place all letters are found, tightened from its end backwards.
  let t = 0;
  let end = -1;
  for (let i = 0; i < s.length; i++) {
    if (s[i] === q[t] && ++t === q.length) {
      end = i;
      break;
    }
  }
  if (end < 0) return -1;
  let start = end;
  for (let i = end, k = q.length - 1; i >= 0; i--) {
    if (s[i] === q[k]) {
      start = i;
      if (--k < 0) break;
    }
  }
  return scoreFrom(q, s, start, end);
}

// The score of a query over a candidate's texts: each token counts in the text it fits best, and a
// candidate missing any token does not match (-1).
export function scoreFields(query: Query, fields: readonly Prepared[]): number {
  let total = 0;
  for (const token of query.tokens) {
    let best = -1;
    for (const field of fields) {
      const score = scoreToken(token, field);
      if (score > best) best = score;
    }
    if (best < 0) return -1;
    total += best;
  }
  return total;
}
