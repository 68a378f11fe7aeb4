// The outline the host document draws before the bundle runs (index.html, #boot); the frame
// removes it once its first screen is in the page.
export function dropBootOutline(): void {
  document.getElementById('boot')?.remove();
  delete document.documentElement.dataset.boot;
}
