// jsdom lays nothing out: this observer reports a tall box for a scroller (its own overflow, or a
// scrolling class) and a short one for anything else, so a virtual list puts every item of a
// small test list in the page.
export class SizingObserver {
  constructor(private readonly report: ResizeObserverCallback) {}

  observe(target: HTMLElement): void {
    const scrolls = target.style.overflowY === 'auto' || target.classList.contains('overflow-y-auto');
    const height = scrolls ? 2000 : 40;
    const box = [{ inlineSize: 800, blockSize: height }];
    queueMicrotask(() =>
      this.report(
        [{ target, contentRect: { width: 800, height }, borderBoxSize: box, contentBoxSize: box }] as never,
        this as never,
      ),
    );
  }

  unobserve(): void {}
  disconnect(): void {}
}
