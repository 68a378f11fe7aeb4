import { readRoute, type Route } from './routes';

// Follows the page address's hash. Controls never set the route directly: they change the hash
// and the hash change comes back here.
export class HashRouter {
  route = $state<Route>({ view: 'overview', viewArgument: '' });

  start(): () => void {
    this.#read();
    window.addEventListener('hashchange', this.#read);
    return () => window.removeEventListener('hashchange', this.#read);
  }

  #read = (): void => {
    const reading = readRoute(window.location.hash);
    if ('redirect' in reading) {
      // Replacing keeps Back from landing on the old address and bouncing forward again.
      window.location.replace(reading.redirect);
      return;
    }
    this.route = reading.route;
  };
}

export function navigate(hash: string): void {
  window.location.hash = hash;
}
