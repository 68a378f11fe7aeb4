import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeServer } from '../../../tests/support/fakeChatServer';
import { SizingObserver } from '../../../tests/support/sizingObserver';
import { openSession } from '../../data/chat';
import ChatView from './ChatView.svelte';
import ToolCallGroup from './ToolCallGroup.svelte';
import { panelWidthKey } from './panelWidth';

// The task panel beside the conversation follows the live stream, which jsdom cannot open.
// The actions take the link as live.
vi.mock('../../data/live', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  acquireLiveStream: () => () => {},
  followLiveEvents: () => () => {},
  actionsBlocked: { subscribe: (run: (value: null) => void) => (run(null), () => {}) },
}));

let server: FakeServer;
let wide = false;
beforeEach(() => {
  server = new FakeServer().install();
  vi.stubGlobal('ResizeObserver', SizingObserver);
  Element.prototype.scrollTo ??= () => {};
  wide = false;
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: wide,
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  sessionStorage.clear();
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

  it('sends on Enter with the text trimmed, never blank; Stop keeps the reply, marked, with no error', async () => {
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
    expect(await screen.findByTestId('typing')).toBeInTheDocument();

    // Esc anywhere outside a dialog stops the reply.
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(server.replies[0]!.aborted).toBe(true);
    expect(await screen.findByTestId('reply-stopped')).toHaveTextContent('Stopped before Velis replied.');
    expect(screen.queryByTestId('typing')).toBeNull();
    expect(screen.queryByTestId('chat-error')).toBeNull();
    expect(screen.getByRole('button', { name: 'Send' })).toBeInTheDocument();
  });

  it('keeps a draft per conversation, and ↑ in an empty field brings back the last prompt', async () => {
    server.stored.set('s1', [
      { id: 'u', role: 'user', content: 'how is host:a?' },
      { id: 'a', role: 'assistant', content: 'fine' },
    ]);
    server.stored.set('s2', []);
    render(ChatView, { showRail: false });
    openSession('s1');
    await screen.findByText('fine');
    await fireEvent.keyDown(field(), { key: 'ArrowUp' });
    expect(field().value).toBe('how is host:a?');
    await fireEvent.input(field(), { target: { value: 'half a thought' } });
    openSession('s2');
    await vi.waitFor(() => expect(field().value).toBe(''));
    await fireEvent.input(field(), { target: { value: 'another' } });
    openSession('s1');
    await vi.waitFor(() => expect(field().value).toBe('half a thought'));
    expect(sessionStorage.getItem('halvo-chat-draft:s2')).toBe('another');
  });

  it('below 80rem the task panel opens from the toolbar, which marks a question waiting', async () => {
    server.routes.set('/agent/sessions/s1/questions', {
      questions: [{ id: 'q1', prompt: 'Which pool?', status: 'open', context: { options: ['tank'] } }],
    });
    server.stored.set('s1', [{ id: 'u', role: 'user', content: 'clean up' }]);
    render(ChatView, { session: 's1' });
    const toggle = await screen.findByTestId('task-panel-toggle');
    await vi.waitFor(() => expect(screen.getByTestId('question-badge')).toBeInTheDocument());
    expect(toggle).toHaveAccessibleName('Task panel — Velis is waiting for your answer');
    await fireEvent.click(toggle);
    const sheet = await screen.findByTestId('task-panel-sheet');
    expect(within(sheet).getByText('Which pool?')).toBeInTheDocument();
    expect(within(sheet).getByRole('button', { name: 'tank' })).toBeInTheDocument();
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
    expect(screen.queryByTestId('chat-toolbar')).toBeNull();
  });

  it('from 80rem drags the task panel wider to the left and remembers it', async () => {
    wide = true;
    localStorage.setItem(panelWidthKey, '320');
    render(ChatView);
    expect(screen.queryByTestId('task-panel-toggle')).toBeNull();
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
