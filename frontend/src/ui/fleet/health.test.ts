import { describe, expect, it } from 'vitest';
import { healthColor, healthDotClass, healthTextClass, severityVariant } from './health';

describe('health colours', () => {
  it.each([
    ['healthy', 'text-success', 'bg-success', '#3fb950'],
    ['degraded', 'text-warning', 'bg-warning', '#d29922'],
    ['down', 'text-destructive', 'bg-destructive', '#f85149'],
    ['stale', 'text-warning/50', 'bg-warning/50', '#8b949e'],
    ['unknown', 'text-muted-foreground', 'bg-muted-foreground', '#8b949e'],
    ['on fire', 'text-muted-foreground', 'bg-muted-foreground', '#8b949e'],
    [null, 'text-muted-foreground', 'bg-muted-foreground', '#58a6ff'],
    [undefined, 'text-muted-foreground', 'bg-muted-foreground', '#58a6ff'],
  ])('%s', (health, text, dot, drawn) => {
    expect([healthTextClass(health), healthDotClass(health), healthColor(health)]).toEqual([
      text,
      dot,
      drawn,
    ]);
  });

  it.each([
    ['critical', 'destructive'],
    ['warning', 'secondary'],
    ['info', 'default'],
    [undefined, 'default'],
  ])('severity %s is the %s badge', (severity, variant) => {
    expect(severityVariant(severity)).toBe(variant);
  });
});
