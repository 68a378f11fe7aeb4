import { cleanup, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetConnectionForTests, saveConnection } from './connection';
import Root from './Root.svelte';

vi.mock('./signon', () => ({ hasTokens: () => false, getAccessToken: () => null }));

afterEach(cleanup);

beforeEach(() => {
  localStorage.clear();
  resetConnectionForTests();
});

describe('temporary root', () => {
  it.each([
    [{ apiUrl: 'http://h:1', token: 't' }, 'Connection configured · http://h:1'],
    [{ apiUrl: '', token: 't' }, 'Connection configured · this origin'],
    [{ apiUrl: 'http://h:1' }, 'No connection configured'],
  ])('%j shows "%s"', (settings, text) => {
    saveConnection(settings);
    render(Root);
    expect(screen.getByTestId('connection-state')).toHaveTextContent(text);
  });
});
