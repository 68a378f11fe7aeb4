// Puts text on the clipboard; false when the page may not (an insecure origin, a refused
// permission), so the caller can say so.
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
