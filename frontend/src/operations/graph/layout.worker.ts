import { createLayoutHost, type ToLayout } from './layoutHost';

// The force layout off the page's thread: the page only draws.
const scope = self as unknown as {
  postMessage(message: unknown, transfer: Transferable[]): void;
  onmessage: ((event: MessageEvent<ToLayout>) => void) | null;
};
const host = createLayoutHost((message, transfer) => scope.postMessage(message, transfer));
scope.onmessage = (event) => host.receive(event.data);
