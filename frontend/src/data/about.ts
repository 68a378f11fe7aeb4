import { failed, succeeded, type Outcome } from './outcome';

// What the console's build wrote beside it (see about-build.ts): its version and build, and the
// notices of what Halvo Desktop is built from.
export interface ClientBuild {
  version: string;
  build: string;
}

export interface Notice {
  name: string;
  version: string;
  license: string;
  texts: string[];
  part: string;
}

async function fileOf<T>(name: string, isShape: (value: unknown) => value is T): Promise<Outcome<T>> {
  let response: Response;
  try {
    response = await fetch(`/${name}`);
  } catch (error) {
    const message = (error as { message?: unknown } | null)?.message;
    return failed({
      kind: 'no-reply',
      timedOut: false,
      reason: typeof message === 'string' ? message : 'no reply',
    });
  }
  if (!response.ok) return failed({ kind: 'refused', status: response.status, reason: '' });
  try {
    const value: unknown = await response.json();
    if (isShape(value)) return succeeded(value);
  } catch {
    // not JSON
  }
  return failed({ kind: 'unreadable', reason: `${name} is not what the build writes` });
}

const isBuild = (value: unknown): value is ClientBuild =>
  typeof value === 'object' && value !== null && typeof (value as ClientBuild).version === 'string';
const isNotices = (value: unknown): value is Notice[] => Array.isArray(value);

export const loadClientBuild = (): Promise<Outcome<ClientBuild>> => fileOf('about.json', isBuild);
export const loadNotices = (): Promise<Outcome<Notice[]>> => fileOf('licenses.json', isNotices);
