import { render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { describe, expect, it } from 'vitest';
import { notifyError, notifySuccess } from './toast';
import Toaster from './Toaster.svelte';

describe('the toaster', () => {
  it('shows notifications at the bottom right with their icons, at most three at once', async () => {
    const { container } = render(Toaster);
    notifySuccess('Approved');
    notifyError('Could not approve');
    for (const n of [1, 2]) notifySuccess(`later ${n}`);
    await tick();

    expect(await screen.findByText('Could not approve')).toBeInTheDocument();
    const list = container.ownerDocument.querySelector('[data-sonner-toaster]') as HTMLElement;
    expect(list.dataset.yPosition).toBe('bottom');
    expect(list.dataset.xPosition).toBe('right');
    expect(list.style.getPropertyValue('--gap')).toBe('14px');
    expect(list.style.getPropertyValue('--offset-right')).toBe('24px');
    expect(list.style.getPropertyValue('--mobile-offset-bottom')).toBe('16px');

    const toasts = [...list.querySelectorAll<HTMLElement>('[data-sonner-toast]')];
    expect(toasts.filter((t) => t.dataset.visible === 'true')).toHaveLength(3);
    const byText = (text: string) => toasts.find((t) => t.textContent?.includes(text))!;
    expect(byText('Approved').querySelector('svg.lucide-circle-check')).not.toBeNull();
    expect(byText('Could not approve').querySelector('svg.lucide-octagon-x')).not.toBeNull();
  });
});
