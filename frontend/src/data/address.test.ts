import { afterEach, describe, expect, it } from 'vitest';
import { addressQuery, queryText, replaceAddressQuery } from './address';

afterEach(() => history.replaceState(null, '', '/'));

describe('a view state in the address', () => {
  it('leaves defaults and empty values out', () => {
    expect(
      queryText({ tab: 'open', severity: 'critical', q: '', id: null }, { tab: 'open', severity: 'all' }),
    ).toBe('severity=critical');
    expect(queryText({ q: 'disk full' })).toBe('q=disk+full');
  });

  it('replaces the query after the route and keeps the route', () => {
    history.replaceState(null, '', '/#/signals');
    replaceAddressQuery('tab=muted&severity=critical');
    expect(window.location.hash).toBe('#/signals?tab=muted&severity=critical');
    expect(addressQuery().get('tab')).toBe('muted');
    replaceAddressQuery('');
    expect(window.location.hash).toBe('#/signals');
  });
});
