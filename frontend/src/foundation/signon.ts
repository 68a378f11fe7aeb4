// Placeholder until page sign-on lands: no sign-on tokens are held.
export function hasTokens(): boolean {
  return false;
}

export function getAccessToken(): string | null {
  return null;
}
