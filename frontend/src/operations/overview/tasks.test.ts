import { describe, expect, it } from 'vitest';
import type { ChatSession } from '../../data/records';
import { bucketCounts, emptyText, shownTasks, taskBucket, taskLabel, taskTitle } from './tasks';

const session = (status: string, outcome?: string | null, id = status): ChatSession => ({
  id,
  status,
  outcome,
});

describe('task buckets and labels', () => {
  it.each([
    ['awaiting_input', null, 'input', 'Needs input', 'warning', true],
    ['done', 'success', 'done', 'Done', 'success', false],
    ['done', null, 'done', 'Done', 'success', false],
    ['done', 'partial', 'done', 'Done · partial', 'success', false],
    ['done', 'failure', 'failed', 'Failed', 'destructive', false],
    ['failed', null, 'failed', 'Failed', 'destructive', false],
    ['failed', 'partial', 'failed', 'Failed', 'destructive', false],
    ['planning', null, 'running', 'Running', 'primary', true],
    ['executing', null, 'running', 'Running', 'primary', true],
    ['paused', null, 'running', 'Running', 'primary', true],
  ])('%s with outcome %s is %s: %s, %s dot, pulsing %s', (status, outcome, bucket, text, dot, pulsing) => {
    expect(taskBucket(session(status, outcome))).toBe(bucket);
    expect(taskLabel(session(status, outcome))).toEqual({ text, dot, pulsing });
  });

  it.each([
    [{ goal: 'Roll back', title: 'Rollback' }, 'Roll back'],
    [{ goal: null, title: 'Rollback' }, 'Rollback'],
    [{ goal: '', title: 'Rollback' }, ''],
    [{}, 'Untitled task'],
  ])('title of %j is %j', (fields, title) => {
    expect(taskTitle(fields)).toBe(title);
  });
});

describe('filters', () => {
  const sessions = [
    session('executing', null, 'a'),
    session('done', 'failure', 'b'),
    session('awaiting_input', null, 'c'),
    session('done', 'success', 'd'),
    session('planning', null, 'e'),
  ];

  it('count every bucket and list a bucket in store order', () => {
    expect(bucketCounts(sessions)).toEqual({ all: 5, running: 2, input: 1, done: 1, failed: 1 });
    expect(shownTasks(sessions, 'running').map((s) => s.id)).toEqual(['a', 'e']);
    expect(shownTasks(sessions, 'all').map((s) => s.id)).toEqual(['a', 'b', 'c', 'd', 'e']);
  });

  it.each([
    ['all', 'No tasks yet. Start one above and Velis will plan it, execute it, and report the outcome.'],
    ['input', 'No needs input tasks.'],
    ['failed', 'No failed tasks.'],
  ] as const)('an empty %s list reads %j', (filter, text) => {
    expect(emptyText(filter)).toBe(text);
  });
});
