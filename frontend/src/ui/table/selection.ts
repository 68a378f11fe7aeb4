import { SvelteSet } from 'svelte/reactivity';

// Rows ticked for a bulk action, by key. A Shift-click ticks (or unticks) the range from the row
// ticked last, in the order the rows are shown.
export class RowSelection {
  readonly keys = new SvelteSet<string>();
  #anchor: string | null = null;

  has(key: string): boolean {
    return this.keys.has(key);
  }

  get size(): number {
    return this.keys.size;
  }

  toggle(key: string, shown: readonly string[], range = false): void {
    const on = !this.keys.has(key);
    const from = range && this.#anchor !== null ? shown.indexOf(this.#anchor) : -1;
    const to = shown.indexOf(key);
    if (from >= 0 && to >= 0) {
      const [a, b] = from < to ? [from, to] : [to, from];
      for (const each of shown.slice(a, b + 1)) {
        if (on) this.keys.add(each);
        else this.keys.delete(each);
      }
    } else if (on) this.keys.add(key);
    else this.keys.delete(key);
    this.#anchor = key;
  }

  // Every shown row, or none when they all are.
  toggleAll(shown: readonly string[]): void {
    if (this.allOf(shown)) for (const key of shown) this.keys.delete(key);
    else for (const key of shown) this.keys.add(key);
  }

  allOf(shown: readonly string[]): boolean {
    return shown.length > 0 && shown.every((key) => this.keys.has(key));
  }

  someOf(shown: readonly string[]): boolean {
    return shown.some((key) => this.keys.has(key));
  }

  // Keeps only rows still shown (a reload or a filter took the others away).
  keepOnly(shown: readonly string[]): void {
    const still = new Set(shown);
    for (const key of [...this.keys]) if (!still.has(key)) this.keys.delete(key);
  }

  set(keys: Iterable<string>): void {
    this.keys.clear();
    for (const key of keys) this.keys.add(key);
  }

  clear(): void {
    this.keys.clear();
    this.#anchor = null;
  }
}
