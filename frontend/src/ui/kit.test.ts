import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import KitFixture from './fixtures/KitFixture.svelte';
import SelectFixture from './fixtures/SelectFixture.svelte';
import { cn } from './utils';

describe('cn', () => {
  it('lets a later class override an earlier one of the same kind', () => {
    expect(cn('px-2 text-sm', false && 'hidden', ['px-4'], { 'font-medium': true })).toBe(
      'text-sm px-4 font-medium',
    );
  });
});

describe('UI kit wrappers', () => {
  afterEach(() => cleanup());

  it('render buttons and badges as links when given an address, and disabled links cannot be followed', async () => {
    render(KitFixture);
    const open = screen.getByRole('link', { name: 'Open ops' });
    expect(open).toHaveAttribute('href', '#/ops');
    expect(open).toHaveClass('extra');

    const closed = screen.getByText('Closed ops');
    expect(closed).not.toHaveAttribute('href');
    expect(closed).toHaveAttribute('aria-disabled', 'true');

    const counter = screen.getByRole('button', { name: 'Count 0' });
    expect(counter).toHaveAttribute('type', 'button');
    await fireEvent.click(counter);
    expect(counter).toHaveTextContent('Count 1');

    expect(screen.getByRole('link', { name: '5 signals' })).toHaveAttribute('href', '#/signals');
    expect(screen.getByText('plain').tagName).toBe('SPAN');
  });

  it('binds an input both ways and keeps its label', async () => {
    render(KitFixture);
    const input = screen.getByLabelText('Name');
    expect(input).toHaveValue('first');
    await fireEvent.input(input, { target: { value: 'second' } });
    expect(screen.getByTestId('echo')).toHaveTextContent('second');
  });

  it('switches tabs by click and by arrow key and binds the value', async () => {
    render(KitFixture);
    const graph = screen.getByRole('tab', { name: 'Graph' });
    await fireEvent.click(graph);
    expect(graph).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByTestId('tab')).toHaveTextContent('graph');
    expect(screen.getByRole('tabpanel')).toHaveTextContent('the graph');

    await fireEvent.keyDown(graph, { key: 'ArrowLeft' });
    expect(screen.getByRole('tab', { name: 'Table' })).toHaveFocus();
  });
});

describe('Select', () => {
  afterEach(() => cleanup());

  it('opens from the keyboard, lists the options and binds the chosen one', async () => {
    render(SelectFixture);
    const trigger = screen.getByRole('combobox', { name: 'Severity' });
    expect(trigger).toHaveTextContent('All severities');
    trigger.focus();
    await fireEvent.keyDown(trigger, { key: 'Enter' });
    expect(await screen.findAllByRole('option')).toHaveLength(3);
    await fireEvent.keyDown(document.activeElement ?? trigger, { key: 'ArrowDown' });
    await fireEvent.keyDown(document.activeElement ?? trigger, { key: 'Enter' });
    expect(screen.getByTestId('severity')).toHaveTextContent('critical');
    expect(trigger).toHaveTextContent('Critical');
  });
});
