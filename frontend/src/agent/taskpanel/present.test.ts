import { describe, expect, it } from 'vitest';
import type { PlanStep } from '../../data/records';
import { actionCount, planProgress, statusLook, summaryKey, taskHeading } from './present';

const plan = (...statuses: string[]): PlanStep[] =>
  statuses.map((status, i) => ({ id: `s${i}`, seq: i + 1, title: `step ${i}`, status }));

describe('task panel presentation', () => {
  it.each([
    [{ status: 'awaiting_input' }, 'Needs your input', true, 'secondary'],
    [{ status: 'done', outcome: 'partial' }, 'Done · partial', false, 'secondary'],
    [{ status: 'done', outcome: 'failure' }, 'Done', false, 'default'],
    [{ status: 'failed' }, 'Failed', false, 'destructive'],
    [{ status: 'executing' }, 'Executing', true, 'secondary'],
    [{ status: 'whatever' }, 'Active', false, 'outline'],
    [null, 'Active', false, 'outline'],
  ])('%o reads %s', (task, label, pulses, badge) => {
    expect(statusLook(task)).toMatchObject({ label, pulses, badge });
  });

  it('counts the plan and rounds its progress', () => {
    expect(planProgress(plan('done', 'running', 'pending', 'blocked'))).toEqual({ done: 1, total: 4, percent: 25 });
    expect(planProgress(plan('done', 'done', 'failed'))).toEqual({ done: 2, total: 3, percent: 67 });
    expect(planProgress([])).toEqual({ done: 0, total: 0, percent: 0 });
  });

  it('names the task and counts actions', () => {
    expect([taskHeading({ goal: ' ', title: 'Restart nginx' }), taskHeading({})]).toEqual(['Restart nginx', 'Untitled task']);
    expect([actionCount(1), actionCount(3)]).toEqual(['1 action', '3 actions']);
  });

  it('fetches the summary only when not streaming, again when the status moves', () => {
    const task = { id: 's1', status: 'executing' };
    expect(summaryKey('s1', true, task)).toBeNull();
    expect(summaryKey(null, false, null)).toBeNull();
    expect(summaryKey('s1', false, task)).not.toBe(summaryKey('s1', false, { ...task, status: 'done' }));
    expect(summaryKey('s1', false, null)).toBe(summaryKey('s1', false, { id: 's1', status: '' }));
  });
});
