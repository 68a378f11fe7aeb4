// The page side of the shell's script bridge. The shell's bridge script defines window.halvo;
// in a plain browser that script is missing and the bridge is absent.

export interface StoredConfig {
  apiUrl: string;
  token: string;
  isDesktop: boolean;
}

// Every bound method returns a promise that rejects with an Error on failure.
export interface ConfigServiceBridge {
  Name(): Promise<string>;
  SaveConfig(apiUrl: string, token: string): Promise<null>;
  ClearConfig(): Promise<null>;
  GetStoredConfig(): Promise<StoredConfig | null>;
  EnableAutoStart(): Promise<null>;
  DisableAutoStart(): Promise<null>;
  // A one-time ticket for the shell's own sign-in service; rejects when that service does not run.
  SignInTicket(): Promise<string>;
  GetAutoStart(): Promise<boolean>;
  GetSettings(): Promise<ShellSettings>;
  SaveSettings(changes: Partial<ShellSettings>): Promise<ShellSettings>;
  CheckForUpdates(): Promise<UpdateCheck>;
  GetShellInfo(): Promise<ShellInfo>;
}

// What the shell keeps in its own settings file.
export interface ShellSettings {
  notifications: boolean;
  checkForUpdates: boolean;
}

// One update check, told in words in `message`.
export interface UpdateCheck {
  state: 'current' | 'available' | 'failed';
  current: string;
  message: string;
  latest?: string;
  releasePage?: string;
}

export interface ShellInfo {
  version: string;
  build: string;
}

declare global {
  interface Window {
    halvo?: { ConfigService?: Partial<ConfigServiceBridge>; compositing?: 'gpu' | 'software' };
  }
}

export function configService(): Partial<ConfigServiceBridge> | null {
  const service = typeof window === 'undefined' ? undefined : window.halvo?.ConfigService;
  return service && typeof service === 'object' ? service : null;
}

// The shell says when its window is composited in software (a machine without a GPU): there every
// frame costs a full-window pass on the CPU, whatever changed.
export function composedInSoftware(): boolean {
  return typeof window !== 'undefined' && window.halvo?.compositing === 'software';
}

export function hasBridge(): boolean {
  return configService() !== null;
}

export function method<K extends keyof ConfigServiceBridge>(name: K): ConfigServiceBridge[K] {
  const service = configService();
  const fn = service?.[name];
  if (typeof fn !== 'function') throw new Error(`The desktop shell does not offer ${name}`);
  return fn.bind(service) as ConfigServiceBridge[K];
}

export async function saveConfig(apiUrl: string, token: string): Promise<void> {
  await method('SaveConfig')(apiUrl, token);
}

export async function clearConfig(): Promise<void> {
  await method('ClearConfig')();
}

export async function signInTicket(): Promise<string> {
  return method('SignInTicket')();
}
