import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeServer } from '../../../tests/support/fakeChatServer';
import { openSession } from '../../data/chat';
import ChatView from './ChatView.svelte';
import ToolCallGroup from './ToolCallGroup.svelte';
import { panelWidthKey } from './panelWidth';

// The task panel beside the conversation follows the live stream, which jsdom cannot open.
vi.mock('../../data/live', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  acquireLiveStream: () => () => {},
}));

let server: FakeServer;
beforeEach(() => {
  server = new FakeServer().install();
});
afterEach(() => {
  cleanup();
  localStorage.clear();
});

const field = () => screen.getByLabelText('Message to Velis') as HTMLTextAreaElement;

describe('the chat view', () => {
  it('offers the four suggestions on an empty conversation and sends the one clicked', async () => {
    render(ChatView);
    expect(screen.getByRole('heading', { name: 'Velis' })).toBeInTheDocument();
    const suggestions = screen
      .getAllByRole('button')
      .filter((b) => b.textContent?.trim().match(/\?$|health$/));
    expect(suggestions.map((b) => b.textContent?.trim())).toEqual([
      'What needs my attention right now?',
      'Summarize fleet health',
      'Any pending approvals or open signals?',
      'What changed in the last hour?',
    ]);
    await fireEvent.click(suggestions[1]!);
    expect(server.replies[0]!.body).toEqual({ message: 'Summarize fleet health' });
    expect(field().value).toBe('');
  });

  it('sends on Enter with the text trimmed, never blank, and offers Stop while the reply streams', async () => {
    render(ChatView);
    await fireEvent.input(field(), { target: { value: '   ' } });
    expect(screen.getByRole('button', { name: 'Send' })).toBeDisabled();
    await fireEvent.keyDown(field(), { key: 'Enter' });
    expect(server.replies).toHaveLength(0);
    expect(field().value).toBe('   ');

    await fireEvent.input(field(), { target: { value: '  list services \n' } });
    await fireEvent.keyDown(field(), { key: 'Enter', shiftKey: true });
    expect(server.replies).toHaveLength(0);
    await fireEvent.keyDown(field(), { key: 'Enter' });
    expect(server.replies[0]!.body).toEqual({ message: 'list services' });
    expect(field().value).toBe('');
    expect(field()).toBeDisabled();
    expect(screen.getByTestId('typing')).toBeInTheDocument();

    await fireEvent.click(await screen.findByRole('button', { name: 'Stop' }));
    expect(server.replies[0]!.aborted).toBe(true);
    expect(await screen.findByRole('alert')).toHaveTextContent('The operation was aborted.');
    expect(screen.getByRole('button', { name: 'Send' })).toBeInTheDocument();
  });

  it('shows a stored reply without text or tools as the typing dots', async () => {
    server.stored.set('s1', [
      { id: 'u', role: 'user', content: 'hello' },
      { id: 'a', role: 'assistant', content: { text: '' } },
    ]);
    render(ChatView, { showRail: false });
    openSession('s1');
    expect(await screen.findByTestId('typing')).toBeInTheDocument();
    expect(screen.queryByTestId('session-rail')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Resize task panel' })).toBeNull();
  });

  it('drags the task panel wider to the left and remembers it', async () => {
    localStorage.setItem(panelWidthKey, '320');
    render(ChatView);
    const handle = screen.getByRole('button', { name: 'Resize task panel' });
    const area = screen.getByTestId('task-panel-area');
    await fireEvent.pointerDown(handle, { clientX: 1000 });
    await fireEvent.pointerMove(window, { clientX: 900 });
    expect(area.style.width).toBe('420px');
    await fireEvent.pointerUp(window, { clientX: 900 });
    expect(localStorage.getItem(panelWidthKey)).toBe('420');
    await fireEvent.pointerMove(window, { clientX: 100 });
    expect(area.style.width).toBe('420px');
  });
});

describe('the tool group', () => {
  const tools = [
    { id: 'a', type: 'tool_result', name: 'get_entity', args: { slug: 'host:a' }, result: { ok: true } },
    { id: 'b', type: 'tool_result', name: 'query_metrics', error: 'timed out' },
    { id: 'c', type: 'tool_use', name: 'list_lxcs' },
  ];

  it('is open while its reply streams, closes when it ends, and opens on a click', async () => {
    const { rerender } = render(ToolCallGroup, { tools, active: true });
    const header = () => screen.getAllByRole('button')[0]!;
    expect(header()).toHaveAttribute('aria-expanded', 'true');
    expect(header()).toHaveTextContent('2/3');
    expect(header()).toHaveTextContent('list_lxcs');
    const list = screen.getByRole('list', { name: '2/3 tools done' });
    expect(within(list).getByText('timed out')).toBeInTheDocument();

    await rerender({ tools, active: false });
    expect(header()).toHaveAttribute('aria-expanded', 'false');
    expect(header()).toHaveTextContent('3 tools');
    expect(header()).toHaveTextContent('get_entity, query_metrics, list_lxcs');
    await fireEvent.click(header());
    expect(header()).toHaveAttribute('aria-expanded', 'true');
  });

  it('is not drawn when every call is a card', () => {
    render(ToolCallGroup, { tools, unmatched: [] });
    expect(screen.queryByTestId('tool-group')).toBeNull();
  });
});
